// The event calls: what the host's thread pays per call, and how many events per second reach
// the object store through the background pool.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/Platform.hpp"
#include "support/CountingQueue.hpp"
#include "support/ScopedAppHome.hpp"
#include "support/TemporaryStore.hpp"
#include "vexora/Vexora.hpp"

namespace {

using vexora::platform::Platform;

// Real settings and a real store in a temporary home, events going to the real pool.
struct Host {
  vexora::test::ScopedAppHome app;
  vexora::test::TemporaryStore store;
  vexora::test::CountingQueue queue{Platform::globalQueue()};
  Platform::ScopedOverride scope{{.globalQueue = &queue}};

  ~Host() { queue.waitForAll(std::chrono::minutes(10)); }
};

// The host thread's share of a simple event: no rule, one work item handed to the pool.
void BM_SimpleEventCallerThread(benchmark::State& state) {
  Host host;
  for (auto _ : state) {
    Vexora::vx_SimpleEvent("open");
  }
  state.counters["calls_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SimpleEventCallerThread)->Iterations(20000)->UseRealTime();

// The host thread's share of a daily-unique event that its rule holds back, the common case:
// two settings read and one stored time parsed, nothing handed to the pool.
void BM_DailyUniqueEventHeldBack(benchmark::State& state) {
  Host host;
  Vexora::vx_DailyUniqueEvent("visit", "screen", "home");
  host.queue.waitForAll();
  for (auto _ : state) Vexora::vx_DailyUniqueEvent("visit", "screen", "home");
  state.counters["calls_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DailyUniqueEventHeldBack)->UseRealTime();

// A daily-unique event that records (a parameter name not seen before): one setting read on the
// host thread, then the work item.
void BM_DailyUniqueEventRecorded(benchmark::State& state) {
  Host host;
  std::int64_t i = 0;
  for (auto _ : state) {
    Vexora::vx_DailyUniqueEvent("visit", "screen" + std::to_string(i++), "home");
  }
  state.counters["calls_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DailyUniqueEventRecorded)->Iterations(5000)->UseRealTime();

// From the host's call to the record saved: batches of simple events, timed until the last one
// is stored.
void BM_EventsRecordedEndToEnd(benchmark::State& state) {
  Host host;
  const std::int64_t batch = state.range(0);
  for (auto _ : state) {
    for (std::int64_t i = 0; i < batch; ++i) Vexora::vx_SimpleEvent("open");
    host.queue.waitForAll(std::chrono::minutes(10));
  }
  state.counters["events_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations() * batch), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EventsRecordedEndToEnd)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
