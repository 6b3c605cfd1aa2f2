/*
 * Keeps the process-wide override set behind one atomic pointer. Each ScopedOverride copies the
 * set in force, lays its non-null services over the copy and publishes the result. Its destructor
 * republishes the set it replaced. Readers load with acquire ordering, so they see a fully built
 * set.
 */
#include "platform/Platform.hpp"

#include <atomic>
#include <mutex>
#include <vector>

namespace vexora::platform {

namespace {
std::atomic<const Overrides*> g_overrides{nullptr};

template <typename T>
void mergeOne(T* Overrides::*m, Overrides& into, const Overrides& from) {
  if (from.*m) into.*m = from.*m;
}
}  // namespace

const Overrides* Platform::overrides() { return g_overrides.load(std::memory_order_acquire); }

Platform::ScopedOverride::ScopedOverride(const Overrides& services)
    : previous_(g_overrides.load(std::memory_order_acquire)), merged_(new Overrides) {
  // Starting from a copy of the set in force is what lets scopes stack.
  if (previous_) *merged_ = *previous_;
  mergeOne(&Overrides::clock, *merged_, services);
  mergeOne(&Overrides::runLoop, *merged_, services);
  mergeOne(&Overrides::mainQueue, *merged_, services);
  mergeOne(&Overrides::globalQueue, *merged_, services);
  mergeOne(&Overrides::userDefaults, *merged_, services);
  mergeOne(&Overrides::bundle, *merged_, services);
  mergeOne(&Overrides::fileManager, *merged_, services);
  mergeOne(&Overrides::device, *merged_, services);
  mergeOne(&Overrides::console, *merged_, services);
  mergeOne(&Overrides::screen, *merged_, services);
  mergeOne(&Overrides::uname, *merged_, services);
  mergeOne(&Overrides::environment, *merged_, services);
  mergeOne(&Overrides::telephony, *merged_, services);
  mergeOne(&Overrides::advertising, *merged_, services);
  mergeOne(&Overrides::webView, *merged_, services);
  mergeOne(&Overrides::location, *merged_, services);
  mergeOne(&Overrides::systemLog, *merged_, services);
  mergeOne(&Overrides::httpClient, *merged_, services);
  mergeOne(&Overrides::reachability, *merged_, services);
  mergeOne(&Overrides::cryptography, *merged_, services);
  // Release pairs with the acquire in overrides(), so readers see every merged member.
  g_overrides.store(merged_, std::memory_order_release);
}

// The merged set is leaked on purpose: a thread that read it just before the scope ended may
// still hold the pointer, and a few bytes per test are cheaper than a use-after-free.
Platform::ScopedOverride::~ScopedOverride() {
  // Restoring previous_ as it was captured is why scopes must end in reverse order.
  g_overrides.store(previous_, std::memory_order_release);
  // Heap-allocated and never destroyed, so a scope ending during static destruction still finds
  // them.
  static auto* mutex = new std::mutex;
  static auto* retired = new std::vector<Overrides*>;
  std::lock_guard<std::mutex> lock(*mutex);
  retired->push_back(merged_);
}

}  // namespace vexora::platform
