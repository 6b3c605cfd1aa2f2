#include "platform/linux/ThreadPool.hpp"

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/Platform.hpp"

namespace vexora::platform {

namespace {
std::atomic<bool> g_exiting{false};
}  // namespace

ThreadPool::ThreadPool(unsigned workers) {
  static const bool registered = [] {
    std::atexit([] { g_exiting.store(true); });
    return true;
  }();
  (void)registered;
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
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (g_exiting.load()) {
      cv_.wait(lock, [] { return false; });  // park for good; the process is ending
    }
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
    work();
    work = nullptr;  // release captures before taking the lock again
    lock.lock();
  }
}

}  // namespace vexora::platform
