#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/DispatchQueue.hpp"

namespace vexora::test {

// Hands every work item to another queue (the real background pool, say) and counts those that
// have finished, so a test or benchmark can wait for work it cannot see. Thread-safe; outlive
// the items it forwarded (wait for them first).
class CountingQueue final : public platform::DispatchQueue {
 public:
  explicit CountingQueue(platform::DispatchQueue& target) : target_(target) {}

  void async(std::function<void()> work) override;
  void asyncAfter(platform::Duration delay, std::function<void()> work) override;

  std::int64_t submitted() const;
  // Waits (real time, at most `timeout`) until every item submitted has finished, those that
  // finished items posted included.
  bool waitForAll(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  std::function<void()> counted(std::function<void()> work);

  platform::DispatchQueue& target_;
  mutable std::mutex mutex_;
  std::condition_variable finishedChanged_;
  std::int64_t submitted_ = 0;
  std::int64_t finished_ = 0;
};

}  // namespace vexora::test
