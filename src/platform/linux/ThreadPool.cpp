#include "platform/linux/ThreadPool.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/Platform.hpp"
#include "platform/linux/ExitGate.hpp"

namespace vexora::platform {

namespace {
thread_local bool t_runningPoolItem = false;

// Per thread on Linux: a new thread starts with its creator's nice value.
int niceOf(pid_t thread) {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
  return nice == -1 && errno != 0 ? 0 : nice;
}
}  // namespace

ThreadPool::ThreadPool(unsigned workers) {
  ExitGate::instance().addFinisher([this](std::chrono::steady_clock::time_point deadline) {
    finishDue(deadline);
  });
  for (unsigned i = 0; i < workers; ++i) std::thread([this] { workerLoop(); }).detach();
}

void ThreadPool::async(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    now_.push_back(std::move(work));
  }
  cv_.notify_one();
}

void ThreadPool::asyncAfter(Duration delay, std::function<void()> work) {
  const MonoTime deadline = Platform::clock().monotonicNow() + delay;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    delayed_.emplace(std::make_pair(deadline, sequence_++), std::move(work));
  }
  // One worker is enough: it re-reads the earliest deadline, and a worker that takes an item
  // wakes the next one while more are due.
  cv_.notify_one();
}

bool ThreadPool::hasDue(MonoTime now) const {
  return !now_.empty() || (!delayed_.empty() && delayed_.begin()->first.first <= now);
}

// A delayed item that has come due goes first: it has waited longest.
std::function<void()> ThreadPool::takeDue(MonoTime now) {
  std::function<void()> work;
  if (!delayed_.empty() && delayed_.begin()->first.first <= now) {
    work = std::move(delayed_.begin()->second);
    delayed_.erase(delayed_.begin());
  } else if (!now_.empty()) {
    work = std::move(now_.front());
    now_.pop_front();
  }
  return work;
}

void ThreadPool::workerLoop() {
  const pid_t self = ::gettid();
  const int creatorNice = niceOf(self);
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(self), std::min(creatorNice + kNiceIncrement, 19));
  std::unique_lock<std::mutex> lock(mutex_);
  workers_.emplace_back(self, creatorNice);
  for (;;) {
    if (exiting_ || (now_.empty() && delayed_.empty())) {
      cv_.wait(lock);
      continue;
    }
    const MonoTime now = Platform::clock().monotonicNow();
    std::function<void()> work = takeDue(now);
    if (!work) {
      cv_.wait_for(lock, delayed_.begin()->first.first - now);
      continue;
    }
    if (hasDue(now)) cv_.notify_one();
    runTaken(std::move(work), lock);
  }
}

void ThreadPool::runTaken(std::function<void()> work, std::unique_lock<std::mutex>& lock) {
  ExitGate& gate = ExitGate::instance();
  ++busy_;
  lock.unlock();
  if (!gate.tryEnter()) gate.park();  // the process is ending: start nothing new
  t_runningPoolItem = true;
  work();
  work = nullptr;  // release captures before taking the lock again
  t_runningPoolItem = false;
  gate.leave();
  lock.lock();
  --busy_;
  idle_.notify_all();
}

void ThreadPool::finishDue(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  const MonoTime exitAt = Platform::clock().monotonicNow();
  // exit() may be called by an item on one of the workers: that one never finishes here.
  const int self = t_runningPoolItem ? 1 : 0;
  // The workers run at background priority, which a busy machine may starve, and they share one
  // store lock, so one of them preempted while holding it would hold up the rest. From here a
  // single helper at the exiting thread's priority takes the due items; the workers finish the
  // one in hand. (A new thread: the exiting one may have lost its thread-locals.)
  exiting_ = true;
  // Where allowed (raising a priority needs the right to), the items in hand finish at the
  // priority the workers started with, so the helper does not wait behind a starved one.
  for (const auto& [worker, nice] : workers_) {
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(worker), nice);
  }
  std::thread([this, exitAt] {
    std::unique_lock<std::mutex> helperLock(mutex_);
    while (std::function<void()> work = takeDue(exitAt)) runTaken(std::move(work), helperLock);
    helperLock.unlock();
    // Never ends: a thread's end runs the libraries' per-thread clean-up, which must not meet
    // their exit handlers.
    ExitGate::instance().park();
  }).detach();
  idle_.wait_until(lock, deadline, [&] { return !hasDue(exitAt) && busy_ - self <= 0; });
}

}  // namespace vexora::platform
