#pragma once
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "platform/DispatchQueue.hpp"

namespace vexora::platform {

// The concurrent background queue: a fixed set of detached worker threads sharing one schedule
// ordered by deadline, running at a lower priority than the thread that made the pool. Never
// destroyed; at a normal process exit the workers first finish what was already due (for a
// bounded time), then take no new item, so nothing runs while static objects are torn down.
// A thread the system refuses (a thread or process limit) never makes a call fail: the pool runs
// on the workers it has, and while it has none, items wait and each new one tries again.
class ThreadPool final : public DispatchQueue {
 public:
  // How much nicer than their creator the workers run, so that a busy host keeps the processor.
  static constexpr int kNiceIncrement = 10;
  // pthread_create's signature: how the pool starts a thread.
  using ThreadStarter = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

  explicit ThreadPool(unsigned workers, ThreadStarter starter = &::pthread_create);
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void async(std::function<void()> work) override;
  void asyncAfter(Duration delay, std::function<void()> work) override;

  // For tests: the starter of the process's default pool, if it is not made yet.
  static void setDefaultThreadStarterForTesting(ThreadStarter starter);
  static ThreadStarter defaultThreadStarter();

 private:
  void workerLoop();
  // Starts a detached thread running `body`; the error number when the system refuses it.
  int startThread(std::function<void()> body);
  // Starts a worker when the pool has none (every start so far was refused); under the lock.
  void startWorkerIfNone();
  // Wakes a thread for a new item: all of them while the exit helper waits beside idle workers,
  // since one notification could reach only a worker.
  void wakeForNewItem(bool all);
  // Whether an item is due at `now`; under the lock.
  bool hasDue(MonoTime now) const;
  // The next item to run, if one is due; under the lock.
  std::function<void()> takeDue(MonoTime now);
  // Runs an item taken under `lock`, outside it and inside the exit gate.
  void runTaken(std::function<void()> work, std::unique_lock<std::mutex>& lock);
  // At exit: waits until every item due now has run, or the deadline passes.
  void finishDue(std::chrono::steady_clock::time_point deadline);

  const ThreadStarter starter_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable idle_;  // waited on only by finishDue
  // Items to run now, in order, and delayed ones by deadline: posting an item for now touches
  // neither the clock nor a tree.
  std::deque<std::function<void()>> now_;
  std::multimap<std::pair<MonoTime, std::uint64_t>, std::function<void()>> delayed_;
  std::uint64_t sequence_ = 0;
  unsigned started_ = 0;  // threads the system gave the pool
  int busy_ = 0;
  bool exiting_ = false;    // workers take no new item; the exit helper does
  bool finishing_ = false;  // the exit helper takes the items due, including those posted meanwhile
  std::vector<std::pair<pid_t, int>> workers_;  // thread id, nice value it started with
};

}  // namespace vexora::platform
