#include "platform/linux/ExitGate.hpp"

#include <openssl/crypto.h>

#include <atomic>
#include <cstdlib>

namespace vexora::platform {

namespace {
thread_local int t_inside = 0;

// A sanitizer build runs the same work several times slower; its bound grows to match.
#ifndef VEXORA_EXIT_BOUND_SCALE
#define VEXORA_EXIT_BOUND_SCALE 1
#endif
constexpr std::chrono::milliseconds kExitBound = std::chrono::seconds(2) * VEXORA_EXIT_BOUND_SCALE;
// The bound on finishing queued work; tests shorten it to see what is left behind.
std::atomic<std::chrono::milliseconds::rep> g_finishBound{kExitBound.count()};
}  // namespace

void ExitGate::setFinishBoundForTesting(std::chrono::milliseconds bound) {
  g_finishBound = bound.count();
}

ExitGate& ExitGate::instance() {
  // Never destroyed: threads may still use it while the process ends.
  static ExitGate* gate = [] {
    auto* g = new ExitGate;
    // Exit handlers run last-registered first. OpenSSL registers its clean-up on its first use,
    // so initialise it now (a zero option set would do nothing): a later first use would put the
    // clean-up ahead of this gate.
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    // Bounded: a thread stuck inside must not hang the exit.
    std::atexit([] {
      ExitGate::instance().closeAndWait(std::chrono::milliseconds(g_finishBound.load()),
                                        kExitBound);
    });
    return g;
  }();
  return *gate;
}

bool ExitGate::tryEnter() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return false;
  ++inside_;
  ++t_inside;
  return true;
}

void ExitGate::leave() {
  bool closing = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --inside_;
    --t_inside;
    closing = closed_;
  }
  if (closing) left_.notify_all();
}

void ExitGate::addWaker(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mutex_);
  wakers_.push_back(std::move(wake));
}

void ExitGate::addFinisher(std::function<void(std::chrono::steady_clock::time_point)> finish) {
  std::lock_guard<std::mutex> lock(mutex_);
  finishers_.push_back(std::move(finish));
}

void ExitGate::park() {
  std::unique_lock<std::mutex> lock(mutex_);
  std::condition_variable never;
  for (;;) never.wait(lock);
}

void ExitGate::closeAndWait(std::chrono::milliseconds finishLimit,
                            std::chrono::milliseconds leaveLimit) {
  std::vector<std::function<void(std::chrono::steady_clock::time_point)>> finishers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishers = finishers_;
  }
  // The gate stays open meanwhile: the work being finished enters it as usual.
  const auto finishBy = std::chrono::steady_clock::now() + finishLimit;
  for (const auto& finish : finishers) finish(finishBy);
  // The items in hand when the gate closes have a bound of their own: cutting them short would
  // let them run on while the libraries' exit handlers free what they use.
  const auto deadline = std::chrono::steady_clock::now() + leaveLimit;
  std::unique_lock<std::mutex> lock(mutex_);
  closed_ = true;
  for (const auto& wake : wakers_) wake();
  // exit() may be called from inside, by work running on one of the library's threads.
  left_.wait_until(lock, deadline, [&] { return inside_ - t_inside <= 0; });
}

}  // namespace vexora::platform
