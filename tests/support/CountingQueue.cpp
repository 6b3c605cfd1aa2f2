/*
 * Wraps each item so that submitted_ rises when it is handed over and finished_ rises after it
 * runs, both under one mutex. waitForAll sleeps on a condition variable until the two counts meet.
 */
#include "support/CountingQueue.hpp"

namespace vexora::test {

std::function<void()> CountingQueue::counted(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    // The item is counted before it is forwarded, so a waiter never sees finished_ catch up while
    // the item is still queued.
    ++submitted_;
  }
  return [this, work = std::move(work)] {
    work();
    std::lock_guard lock(mutex_);
    ++finished_;
    finishedChanged_.notify_all();
  };
}

void CountingQueue::async(std::function<void()> work) { target_.async(counted(std::move(work))); }

void CountingQueue::asyncAfter(platform::Duration delay, std::function<void()> work) {
  target_.asyncAfter(delay, counted(std::move(work)));
}

std::int64_t CountingQueue::submitted() const {
  std::lock_guard lock(mutex_);
  return submitted_;
}

bool CountingQueue::waitForAll(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // An item that posts another counts it before it finishes itself.
  return finishedChanged_.wait_for(lock, timeout, [&] { return finished_ >= submitted_; });
}

}  // namespace vexora::test
