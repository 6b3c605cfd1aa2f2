// The object store's hot path: every event call takes a count and stores one record.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "storage/VXOfflineStorage.hpp"
#include "support/TemporaryStore.hpp"

namespace {

using nlohmann::json;
using vexora::EventTypeForCount;
using vexora::VXOfflineStorage;

json eventRecord() {
  return {{"name", "purchase"}, {"date", "2026-03-02"}, {"time", "09:30:00"}, {"duration", "0"},
          {"params", json::array({{{"name", "item"}, {"value", "book"}}, {{"name", "price"}, {"value", "12"}}})},
          {"countEvent", "1"}};
}

// One counter request whose callback stores the event record, as each event call does.
void BM_CountAndSaveEvent(benchmark::State& state) {
  vexora::test::TemporaryStore store;
  json record = eventRecord();
  for (auto _ : state) {
    VXOfflineStorage::getEventCountFor(EventTypeForCount::counting, [&](const std::string& count) {
      record["countEvent"] = count;
      VXOfflineStorage::vx_SaveEvent(record);
    });
  }
  state.counters["records_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                            benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CountAndSaveEvent)->Unit(benchmark::kMicrosecond)->UseRealTime();

// An upload tick's fetch of the whole backlog, and the delete of what it returned.
void BM_FetchAndDeleteBacklog(benchmark::State& state) {
  vexora::test::TemporaryStore store;
  const json record = eventRecord();
  for (auto _ : state) {
    state.PauseTiming();
    for (int64_t i = 0; i < state.range(0); ++i) VXOfflineStorage::vx_SaveEvent(record);
    state.ResumeTiming();
    auto [records, request] = VXOfflineStorage::vx_FetchAllStoredEvents();
    VXOfflineStorage::deleteMultipleObjects(*request);
    benchmark::DoNotOptimize(records.size());
  }
  state.counters["records_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations() * state.range(0)), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FetchAndDeleteBacklog)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
