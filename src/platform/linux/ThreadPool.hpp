#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "platform/DispatchQueue.hpp"

namespace vexora::platform {

// The concurrent background queue: a fixed set of detached worker threads sharing one schedule
// ordered by deadline. Never destroyed; at process exit the workers finish the item in hand (for
// a bounded time) and take no new one, so nothing runs while static objects are torn down.
class ThreadPool final : public DispatchQueue {
 public:
  explicit ThreadPool(unsigned workers);
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void async(std::function<void()> work) override;
  void asyncAfter(Duration delay, std::function<void()> work) override;

 private:
  void workerLoop();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::multimap<std::pair<MonoTime, std::uint64_t>, std::function<void()>> schedule_;
  std::uint64_t sequence_ = 0;
};

}  // namespace vexora::platform
