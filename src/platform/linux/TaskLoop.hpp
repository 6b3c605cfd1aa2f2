#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"

namespace vexora::platform {

// The engine behind a run loop: tasks and timers in one schedule ordered by deadline, then by
// the order they were added. Whoever owns it decides when it runs (a thread's loop, or a test
// driving virtual time). Posting and timers are thread-safe; runOne() belongs to one thread.
class TaskLoop : public std::enable_shared_from_this<TaskLoop> {
 public:
  using TimeSource = std::function<MonoTime()>;
  explicit TaskLoop(TimeSource now);

  void post(std::function<void()> task);
  void postAfter(Duration delay, std::function<void()> task);
  std::shared_ptr<Timer> scheduleTimer(Duration interval, bool repeats,
                                       std::function<void(Timer&)> action);

  // Runs the earliest item that is due now; false when nothing is due. With `before`, only an
  // item added before that point in the order of adding (see added()).
  bool runOne(std::optional<std::uint64_t> before = std::nullopt);
  // How many items were added so far, for runOne(before).
  std::uint64_t added() const;
  // Told the deadline of every item added from now on (under the loop's lock: it must not call
  // back into the loop).
  void setDeadlineListener(std::function<void(MonoTime)> listener);
  std::optional<MonoTime> nextDeadline() const;
  MonoTime now() const { return now_(); }

  // A counter that moves with every add and wake(). Read it before looking for work, then
  // waitForWork() returns at once if anything arrived in between.
  std::uint64_t generation() const;
  // Blocks until the generation moves past `seen` or the real-time deadline passes.
  void waitForWork(std::uint64_t seen,
                   std::optional<std::chrono::steady_clock::time_point> realDeadline);
  void wake();

 private:
  class Entry;
  friend class Entry;
  void add(MonoTime deadline, std::shared_ptr<Entry> entry);
  void remove(const Entry* entry);

  TimeSource now_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::multimap<std::pair<MonoTime, std::uint64_t>, std::shared_ptr<Entry>> schedule_;
  std::uint64_t sequence_ = 0;
  std::uint64_t generation_ = 0;  // bumped by every add and wake, so waiters see news
  std::function<void(MonoTime)> deadlineListener_;
};

}  // namespace vexora::platform
