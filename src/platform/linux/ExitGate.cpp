#include "platform/linux/ExitGate.hpp"

#include <openssl/crypto.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace vexora::platform {

namespace {
thread_local int t_inside = 0;
}  // namespace

struct ExitGate::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool closed = false;
  int inside = 0;
  std::vector<std::function<void()>> wakers;
};

ExitGate::State& ExitGate::state() {
  static auto* s = new State;  // never destroyed: threads may still use it while the process ends
  return *s;
}

ExitGate& ExitGate::instance() {
  static ExitGate* gate = [] {
    auto* g = new ExitGate;
    g->state();
    // Exit handlers run last-registered first. OpenSSL registers its clean-up on its first use,
    // so initialise it now (a zero option set would do nothing): a later first use would put the
    // clean-up ahead of this gate.
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    // Bounded: a thread stuck inside must not hang the exit.
    std::atexit([] { ExitGate::instance().closeAndWait(std::chrono::seconds(2)); });
    return g;
  }();
  return *gate;
}

bool ExitGate::tryEnter() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.closed) return false;
  ++s.inside;
  ++t_inside;
  return true;
}

void ExitGate::leave() {
  State& s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    --s.inside;
    --t_inside;
  }
  s.changed.notify_all();
}

void ExitGate::addWaker(std::function<void()> wake) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.wakers.push_back(std::move(wake));
}

void ExitGate::park() {
  State& s = state();
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) s.changed.wait(lock);
}

void ExitGate::closeAndWait(std::chrono::milliseconds limit) {
  State& s = state();
  std::unique_lock<std::mutex> lock(s.mutex);
  s.closed = true;
  for (const auto& wake : s.wakers) wake();
  // exit() may be called from inside, by work running on one of the library's threads.
  s.changed.wait_for(lock, limit, [&] { return s.inside - t_inside <= 0; });
}

}  // namespace vexora::platform
