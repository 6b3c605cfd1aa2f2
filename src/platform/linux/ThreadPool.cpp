#include "platform/linux/ThreadPool.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <system_error>

#include "platform/Console.hpp"
#include "platform/Contained.hpp"
#include "platform/Platform.hpp"
#include "platform/linux/ExitGate.hpp"

namespace vexora::platform {

namespace {
thread_local bool t_runningPoolItem = false;
std::atomic<ThreadPool::ThreadStarter> g_defaultStarter{&::pthread_create};

// Per thread on Linux: a new thread starts with its creator's nice value.
int niceOf(pid_t thread) {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
  return nice == -1 && errno != 0 ? 0 : nice;
}

void* runBody(void* body) {
  const std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
  contained("A background thread", *owned);
  return nullptr;
}
}  // namespace

void ThreadPool::setDefaultThreadStarterForTesting(ThreadStarter starter) {
  g_defaultStarter = starter;
}

ThreadPool::ThreadStarter ThreadPool::defaultThreadStarter() { return g_defaultStarter.load(); }

ThreadPool::ThreadPool(unsigned workers, ThreadStarter starter) : starter_(starter) {
  ExitGate::instance().addFinisher(
      [this](std::chrono::steady_clock::time_point deadline) { finishDue(deadline); });
  int refused = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  for (unsigned i = 0; i < workers; ++i) {
    if (const int error = startThread([this] { workerLoop(); })) {
      refused = error;
    } else {
      ++started_;
    }
  }
  if (started_ < workers) {
    Platform::console().printLine(
        "The background queue could not start " + std::to_string(workers - started_) + " of its " +
        std::to_string(workers) + " threads (" + std::system_category().message(refused) + "); " +
        (started_ > 0 ? "it runs on the others" : "its work waits until a thread can be started"));
  }
}

int ThreadPool::startThread(std::function<void()> body) {
  auto* owned = new std::function<void()>(std::move(body));
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int error = starter_(&thread, &attributes, &runBody, owned);
  pthread_attr_destroy(&attributes);
  if (error != 0) delete owned;
  return error;
}

void ThreadPool::startWorkerIfNone() {
  if (started_ == 0 && startThread([this] { workerLoop(); }) == 0) ++started_;
}

void ThreadPool::wakeForNewItem(bool all) {
  if (all) {
    cv_.notify_all();
  } else {
    cv_.notify_one();
  }
}

void ThreadPool::async(std::function<void()> work) {
  bool all = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    now_.push_back(std::move(work));
    startWorkerIfNone();
    all = finishing_;
  }
  wakeForNewItem(all);
}

void ThreadPool::asyncAfter(Duration delay, std::function<void()> work) {
  const MonoTime deadline = Platform::clock().monotonicNow() + delay;
  bool all = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    delayed_.emplace(std::make_pair(deadline, sequence_++), std::move(work));
    startWorkerIfNone();
    all = finishing_;
  }
  // One worker is enough: it re-reads the earliest deadline, and a worker that takes an item
  // wakes the next one while more are due.
  wakeForNewItem(all);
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
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(self),
                      std::min(creatorNice + kNiceIncrement, 19));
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
  contained("A background task", work);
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
  // single helper at the exiting thread's priority takes the due items, including those that
  // items post meanwhile (the store's next run); the workers finish the one in hand. (A new
  // thread: the exiting one may have lost its thread-locals.)
  // Where allowed (raising a priority needs the right to), the items in hand finish at the
  // priority the workers started with, so the helper does not wait behind a starved one.
  for (const auto& [worker, nice] : workers_) {
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(worker), nice);
  }
  finishing_ = true;
  const int refused = startThread([this, exitAt] {
    std::unique_lock<std::mutex> helperLock(mutex_);
    for (;;) {
      if (std::function<void()> work = takeDue(exitAt)) {
        runTaken(std::move(work), helperLock);
      } else if (finishing_) {
        cv_.wait(helperLock);
      } else {
        break;
      }
    }
    helperLock.unlock();
    // Never ends: a thread's end runs the libraries' per-thread clean-up, which must not meet
    // their exit handlers.
    ExitGate::instance().park();
  });
  // Without the helper the workers go on taking the due items; without either, nothing can run
  // them and there is nothing to wait for.
  exiting_ = refused == 0;
  if (refused == 0 || started_ > 0) {
    idle_.wait_until(lock, deadline, [&] { return !hasDue(exitAt) && busy_ - self <= 0; });
  }
  finishing_ = false;
  exiting_ = true;
  cv_.notify_all();
}

}  // namespace vexora::platform
