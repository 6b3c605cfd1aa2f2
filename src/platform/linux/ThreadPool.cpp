#include "platform/linux/ThreadPool.hpp"

#include <thread>

#include "platform/Platform.hpp"
#include "platform/linux/ExitGate.hpp"

namespace vexora::platform {

ThreadPool::ThreadPool(unsigned workers) {
  ExitGate::instance();
  for (unsigned i = 0; i < workers; ++i) std::thread([this] { workerLoop(); }).detach();
}

void ThreadPool::async(std::function<void()> work) { asyncAfter(Duration::zero(), std::move(work)); }

void ThreadPool::asyncAfter(Duration delay, std::function<void()> work) {
  const MonoTime deadline = Platform::clock().monotonicNow() + delay;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    schedule_.emplace(std::make_pair(deadline, sequence_++), std::move(work));
  }
  // Every worker re-checks the earliest deadline: a new earlier item may change who should wake.
  cv_.notify_all();
}

void ThreadPool::workerLoop() {
  ExitGate& gate = ExitGate::instance();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (schedule_.empty()) {
      cv_.wait(lock);
      continue;
    }
    const MonoTime now = Platform::clock().monotonicNow();
    auto first = schedule_.begin();
    if (first->first.first > now) {
      cv_.wait_for(lock, first->first.first - now);
      continue;
    }
    std::function<void()> work = std::move(first->second);
    schedule_.erase(first);
    lock.unlock();
    if (!gate.tryEnter()) gate.park();  // the process is ending: start nothing new
    work();
    work = nullptr;  // release captures before taking the lock again
    gate.leave();
    lock.lock();
  }
}

}  // namespace vexora::platform
