// The collector's write of one batch: a long offline backlog arrives as one request and is kept
// in one transaction, and a resent backlog must cost little more than reading it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "CollectorBatchReader.hpp"
#include "CollectorStore.hpp"
#include "CollectorTestServer.hpp"

namespace {

using nlohmann::json;
using vexora::collector::CollectorBatch;
using vexora::collector::CollectorBatchReader;
using vexora::collector::CollectorError;
using vexora::collector::CollectorStore;

json backlogBody(int events, int tick) {
  json body = {{"time", {{"time", std::to_string(tick)}}}, {"user", json::object()},
               {"application", json::object()}, {"device", json::object()},
               {"sessions", json::array()}, {"events", json::array()}, {"windows", json::array()},
               {"flows", json::array()}, {"campaign", json::object()}, {"misc", json::object()}};
  for (int i = 0; i < events; ++i) {
    body["events"].push_back({{"name", "purchase"}, {"date", "2026-03-02"}, {"time", "09:30:00"},
                              {"duration", "0"}, {"count", i},
                              {"params", json::array({{{"item", "book"}, {"price", 12}}})}});
    if (i % 10 == 0) body["flows"].push_back("Home$Shop");
  }
  return body;
}

CollectorBatch backlog(int events, int tick) {
  CollectorError error;
  std::istringstream stream(backlogBody(events, tick).dump());
  return std::move(*CollectorBatchReader::read(stream, error));
}

// Reading a body: the part of a batch's cost that runs on the request's own thread.
void BM_ReadBacklog(benchmark::State& state) {
  const std::string body = backlogBody(static_cast<int>(state.range(0)), 0).dump();
  for (auto _ : state) {
    std::istringstream stream(body);
    CollectorError error;
    benchmark::DoNotOptimize(CollectorBatchReader::read(stream, error));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadBacklog)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_StoreNewBacklog(benchmark::State& state) {
  vexora::collector::test::TemporaryFolder folder;
  CollectorStore store((folder.path() / "c.sqlite").string());
  const std::string app = store.addApp("bench", {});
  int tick = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string device = "device-" + std::to_string(tick);
    const auto id = store.findInstallation(
        app, store.registerInstallation(app, device, "4.1.0", "1", json::object()), device);
    CollectorBatch batch = backlog(static_cast<int>(state.range(0)), tick++);
    state.ResumeTiming();
    store.storeBatch(*id, batch);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StoreNewBacklog)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StoreResentBacklog(benchmark::State& state) {
  vexora::collector::test::TemporaryFolder folder;
  CollectorStore store((folder.path() / "c.sqlite").string());
  const std::string app = store.addApp("bench", {});
  const std::string user = store.registerInstallation(app, "device", "4.1.0", "1", json::object());
  const auto id = store.findInstallation(app, user, "device");
  CollectorBatch first = backlog(static_cast<int>(state.range(0)), 0);
  store.storeBatch(*id, first);
  int tick = 1;
  for (auto _ : state) {
    state.PauseTiming();
    CollectorBatch batch = backlog(static_cast<int>(state.range(0)), tick++);
    state.ResumeTiming();
    store.storeBatch(*id, batch);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StoreResentBacklog)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
