/*
 * Keeps one-shot tasks and timers in a single schedule, guarded by one mutex and ordered by
 * deadline. post, postAfter and scheduleTimer each wrap their work in an Entry and pass it to add.
 * add keys the entry by deadline plus a rising sequence number, so equal deadlines run in the
 * order they were added, then bumps the generation and wakes any waiter. runOne takes the earliest
 * due entry under the lock, puts a still-valid repeating one back, and fires it outside the lock.
 * An Entry holds only a weak reference to its loop, so invalidating it after the loop is gone just
 * clears its flag.
 */
#include "platform/linux/TaskLoop.hpp"

#include <atomic>
#include <vector>

#include "platform/Contained.hpp"

namespace vexora::platform {

class TaskLoop::Entry : public Timer {
 public:
  Entry(std::weak_ptr<TaskLoop> loop, Duration interval, bool repeats,
        std::function<void(Timer&)> action)
      : loop_(std::move(loop)),
        interval_(interval),
        repeats_(repeats),
        action_(std::move(action)) {}

  void invalidate() override {
    // exchange lets only the first invalidate remove the entry, so a later or concurrent call
    // returns at once.
    if (!valid_.exchange(false)) return;
    if (auto loop = loop_.lock()) loop->remove(this);
  }
  bool isValid() const override { return valid_.load(); }

  void fire() {
    if (!valid_.load()) return;
    // A one-shot entry clears its flag before its action runs, so isValid reports false inside the
    // action and an invalidate from there removes nothing.
    if (!repeats_) valid_.store(false);
    contained("A main-loop task", [&] { action_(*this); });
  }
  bool repeats() const { return repeats_; }
  Duration interval() const { return interval_; }

 private:
  std::weak_ptr<TaskLoop> loop_;
  Duration interval_;
  bool repeats_;
  std::function<void(Timer&)> action_;
  std::atomic<bool> valid_{true};
};

TaskLoop::TaskLoop(TimeSource now) : now_(std::move(now)) {}

// Notifies under the lock: a poster on another thread (an HTTP completion) must be done with
// the loop before the owner can see the item, run it and destroy the loop.
void TaskLoop::add(MonoTime deadline, std::shared_ptr<Entry> entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  schedule_.emplace(std::make_pair(deadline, sequence_++), std::move(entry));
  ++generation_;
  if (deadlineListener_) deadlineListener_(deadline);
  cv_.notify_all();
}

std::uint64_t TaskLoop::added() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sequence_;
}

void TaskLoop::setDeadlineListener(std::function<void(MonoTime)> listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  deadlineListener_ = std::move(listener);
}

void TaskLoop::remove(const Entry* entry) {
  // Declared before the lock guard, so it is destroyed after the lock is released. Dropping the
  // last reference destroys the entry's action, and its captures may touch the loop again.
  std::vector<std::shared_ptr<Entry>> dropped;  // destroyed outside the lock
  std::lock_guard<std::mutex> lock(mutex_);
  // A pointer does not give the (deadline, sequence) key, so the whole schedule is scanned.
  for (auto it = schedule_.begin(); it != schedule_.end();) {
    if (it->second.get() == entry) {
      dropped.push_back(std::move(it->second));
      it = schedule_.erase(it);
    } else {
      ++it;
    }
  }
}

void TaskLoop::post(std::function<void()> task) { postAfter(Duration::zero(), std::move(task)); }

void TaskLoop::postAfter(Duration delay, std::function<void()> task) {
  auto entry = std::make_shared<Entry>(weak_from_this(), delay, false,
                                       [task = std::move(task)](Timer&) { task(); });
  add(now() + delay, std::move(entry));
}

std::shared_ptr<Timer> TaskLoop::scheduleTimer(Duration interval, bool repeats,
                                               std::function<void(Timer&)> action) {
  // A repeating timer of no interval would spin the loop forever.
  if (repeats && interval <= Duration::zero()) interval = std::chrono::milliseconds(1);
  auto entry = std::make_shared<Entry>(weak_from_this(), interval, repeats, std::move(action));
  add(now() + interval, entry);
  return entry;
}

bool TaskLoop::runOne(std::optional<std::uint64_t> before) {
  std::shared_ptr<Entry> entry;
  const MonoTime current = now();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = schedule_.begin();
    if (it == schedule_.end() || it->first.first > current) return false;
    // With `before` taken from added() earlier, anything added since is left for a later pass,
    // including a repeating timer put back under a new sequence. For example, before = 5 runs only
    // sequences 0 to 4.
    if (before && it->first.second >= *before) return false;
    const MonoTime deadline = it->first.first;
    entry = std::move(it->second);
    schedule_.erase(it);
    // A repeating timer goes back before it fires, so its action can invalidate it and remove will
    // still find it.
    if (entry->repeats() && entry->isValid()) {
      // Missed firings are skipped, as a platform timer does: the next one lies in the future.
      MonoTime next = deadline + entry->interval();
      if (next <= current) {
        // With deadline 100, interval 10 and current 135: next 110 <= 135, missed = (135 - 110) /
        // 10 + 1 = 3, and next = 110 + 30 = 140.
        const auto missed = (current - next) / entry->interval() + 1;
        next += entry->interval() * missed;
      }
      schedule_.emplace(std::make_pair(next, sequence_++), entry);
      if (deadlineListener_) deadlineListener_(next);
    }
  }
  // Fired outside the lock, so the action may post, schedule or invalidate without deadlocking.
  entry->fire();
  return true;
}

std::optional<MonoTime> TaskLoop::nextDeadline() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (schedule_.empty()) return std::nullopt;
  return schedule_.begin()->first.first;
}

std::uint64_t TaskLoop::generation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return generation_;
}

void TaskLoop::waitForWork(std::uint64_t seen,
                           std::optional<std::chrono::steady_clock::time_point> realDeadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate rides out spurious wakeups and returns at once if an add or wake already moved
  // the generation past `seen`.
  auto news = [&] { return generation_ != seen; };
  if (realDeadline) {
    cv_.wait_until(lock, *realDeadline, news);
  } else {
    cv_.wait(lock, news);
  }
}

void TaskLoop::wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++generation_;
  cv_.notify_all();
}

}  // namespace vexora::platform
