// The upload tick's cost: writing the batch body from the stored rows, against a raw SELECT
// written straight into text, with the memory it takes against the body's size; and what a
// running tick does to the events saved meanwhile.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "CountAndSaveEvent.hpp"
#include "storage/BatchPayload.hpp"
#include "storage/VXOfflineStorage.hpp"
#include "storage/VXTimer.hpp"
#include "support/CapturingConsole.hpp"
#include "support/MockTimeEnvironment.hpp"
#include "support/ScopedIcuDefaults.hpp"
#include "support/TemporaryStore.hpp"

namespace {

using nlohmann::json;
using vexora::BatchPayload;
using vexora::VXOfflineStorage;
using Clock = std::chrono::steady_clock;

// Uses a steady clock, so changes to the system clock during a run cannot skew the summed times.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Resident set now and its peak since the last reset, in bytes.
long statusBytes(const char* field) {
  // Lines of the Linux status file read as a field name, spaces, a number and "kB": stol skips the
  // spaces and stops at the unit, and the result is scaled to bytes. A field that is never found
  // gives 0.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind from position 0 matches only a prefix, so a line that merely contains the field name
    // later on is not taken.
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size())) * 1024;
  }
  return 0;
}
// Writing 5 to clear_refs resets the peak that VmHWM reports to the current resident set, so each
// iteration's peak covers only its own tick.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// One store with `n` events written as the event calls write them, through one transaction.
struct Backlog {
  // The members below are built before this body runs, so the mock clock, the temporary store, the
  // ICU defaults and the console capture are in place when the store file is opened.
  explicit Backlog(std::int64_t n) {
    VXOfflineStorage::vx_FetchAllSessions();  // builds the store
    sqlite3* db = nullptr;
    sqlite3_open(store.storeFile().c_str(), &db);
    // One transaction wraps every insert, so n rows cost one commit rather than n.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(
        db,
        R"(INSERT INTO "VXOfflEvents" ("vx_cName", "vx_cDate", "vx_cTime", "vx_cDuration", "vx_count",
                          "vx_cParam", "createdDate") VALUES (?1, '2026-03-02', '09:30:00', '0', ?2, ?3,
                          '2026-03-02 08:30:00 +0000'))",
        -1, &s, nullptr);
    const std::string params =
        json::array({{{"name", "item"}, {"value", "book"}}, {{"name", "price"}, {"value", 12}}})
            .dump();
    for (std::int64_t i = 0; i < n; ++i) {
      // Names cycle through fifty values (purchase 0 to purchase 49) and counts run from 1 to n,
      // so the rows differ as event-call rows do.
      const std::string name = "purchase " + std::to_string(i % 50);
      const std::string count = std::to_string(i + 1);
      // The name and count strings are rebuilt on every pass, so SQLite must copy them. The params
      // text lives through the whole loop and is bound without a copy.
      sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 2, count.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(s, 3, params.c_str(), -1, SQLITE_STATIC);
      sqlite3_step(s);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // These are saved through the library after the raw connection is closed, so the body also
    // carries one flow and one session.
    VXOfflineStorage::vx_SaveUserFlow("Home");
    VXOfflineStorage::vx_SaveSession({});
  }

  vexora::test::MockTimeEnvironment env;
  vexora::test::TemporaryStore store;
  vexora::test::ScopedIcuDefaults icu{"en_US", "Europe/Berlin"};
  vexora::test::CapturingConsole console;
};

// The context is fixed, so the body's size and time depend only on the stored rows.
BatchPayload::Context context() {
  BatchPayload::Context c;
  c.time = {{"date", "2026-03-02"}, {"time", "10:00:00"}, {"time_e", "1772443800000"}};
  c.user = {{"id", "u-1"}, {"idfa", ""}, {"advertisingId", ""}, {"deviceId", "d"}, {"imei", ""}};
  c.application = {{"key", "app1"}};
  c.device = {{"model", "bench"}};
  c.campaign = json::object();
  c.misc = json::object();
  return c;
}

// Ours: the tick's body, written from a snapshot, and its console description.
std::string tickBody() {
  BatchPayload batch;
  batch.read();
  // finish writes from the snapshot that read took, so read must come first.
  std::string body = batch.finish(context());
  // The console description is built and discarded inside the timed span, so its cost counts as
  // part of the tick.
  benchmark::DoNotOptimize(BatchPayload::describe(body));
  return body;
}

// Before: each record a JSON value in one dictionary, dumped.
std::string dictionaryBody() {
  auto timer = vexora::VXTimer::init();
  json payload = json::object();
  payload["events"] = timer->vx_FetchEvent().first;
  payload["sessions"] = timer->vx_FetchSessions().first;
  payload["flows"] = timer->vx_FetchUserFlow().first;
  std::string body = payload.dump(2, ' ', false, json::error_handler_t::replace);
  benchmark::DoNotOptimize(payload.dump(-1, ' ', false, json::error_handler_t::replace));
  return body;
}

// Baseline: a raw SELECT of the same columns appended to one text, quoted without escaping.
std::size_t rawSelect(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(
      db,
      R"(SELECT "_pk", "vx_count", "vx_cDate", "vx_cDuration", "vx_cName", "vx_cParam", "vx_cTime"
                        FROM "VXOfflEvents" ORDER BY "_pk")",
      -1, &s, nullptr);
  std::string body = "[";
  std::vector<std::int64_t> keys;
  while (sqlite3_step(s) == SQLITE_ROW) {
    keys.push_back(sqlite3_column_int64(s, 0));
    body += "\n    {\n      \"count\": ";
    body += reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
    for (int c = 2; c <= 6; ++c) {
      body += ",\n      \"k\": \"";
      body.append(reinterpret_cast<const char*>(sqlite3_column_text(s, c)),
                  sqlite3_column_bytes(s, c));
      body += '"';
    }
    body += "\n    },";
  }
  body += "]";
  sqlite3_finalize(s);
  sqlite3_close(db);
  return body.size();
}

void BM_UploadTickBody(benchmark::State& state) {
  Backlog backlog(state.range(0));
  // The dictionary body is timed only for backlogs up to 10,000 records. Larger ones run ours and
  // the raw select alone.
  const bool withBefore = state.range(0) <= 10'000;
  double ours = 0, baseline = 0, before = 0;
  long peakGrowth = 0;
  std::size_t bodyBytes = 0;
  for (auto _ : state) {
    // The resident set is read before the reset, so peak growth is measured from what the tick
    // starts with.
    const long rss = statusBytes("VmRSS:");
    resetPeak();
    auto start = Clock::now();
    {
      const std::string body = tickBody();
      bodyBytes = body.size();
    }
    ours += secondsSince(start);
    // The largest growth over the iterations is reported, while bodyBytes keeps the last body's
    // size.
    peakGrowth = std::max(peakGrowth, statusBytes("VmHWM:") - rss);
    start = Clock::now();
    benchmark::DoNotOptimize(rawSelect(backlog.store.storeFile()));
    baseline += secondsSince(start);
    if (withBefore) {
      start = Clock::now();
      benchmark::DoNotOptimize(dictionaryBody());
      before += secondsSince(start);
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours / n * 1e3;
  state.counters["raw_select_ms"] = baseline / n * 1e3;
  state.counters["ratio"] = ours / baseline;
  if (withBefore) state.counters["dictionary_before_ms"] = before / n * 1e3;
  state.counters["body_MB"] = static_cast<double>(bodyBytes) / 1e6;
  state.counters["peak_rss_growth_MB"] = static_cast<double>(peakGrowth) / 1e6;
  // Growth per body byte: for example, 30 MB of peak growth for a 10 MB body gives 3.
  state.counters["growth_per_body"] = static_cast<double>(peakGrowth) /
                                      static_cast<double>(bodyBytes);
}
// Three iterations for each backlog size; each one runs ours, the raw select and, for small
// backlogs, the dictionary body.
BENCHMARK(BM_UploadTickBody)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
// The backlog of a long time offline: one batch, sent whole.
BENCHMARK(BM_UploadTickBody)
    ->Name("BM_UploadTickBody_1M")
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// An event made durable (count taken, record saved) every 2 ms while ticks of a 100,000-record
// backlog run one after another, against the same without a tick.
void BM_EventDurableDuringTick(benchmark::State& state) {
  Backlog backlog(100'000);
  const auto latencies = [](bool duringTick) {
    std::atomic<bool> stop{false};
    std::thread ticker;
    if (duringTick) {
      ticker = std::thread([&] {
        while (!stop) benchmark::DoNotOptimize(tickBody());
      });
      // Gives the ticker time to be inside a tick before the first event is timed.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::vector<double> ms;
    json record = {{"name", "purchase"},
                   {"date", "2026-03-02"},
                   {"time", "09:30:00"},
                   {"duration", "0"},
                   {"params", json::array()}};
    // There are 300 samples with a 2 ms pause after each, so events keep arriving while a tick
    // runs rather than back to back.
    for (int i = 0; i < 300; ++i) {
      const auto start = Clock::now();
      vexora::bench::countAndSaveEvent(record);
      ms.push_back(secondsSince(start) * 1e3);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The ticker checks stop only between ticks, so join waits for the tick in progress to finish.
    stop = true;
    if (ticker.joinable()) ticker.join();
    std::sort(ms.begin(), ms.end());
    // With 300 samples the index is 300*99/100 = 297, the 298th smallest, and back is the slowest.
    return std::pair{ms[ms.size() * 99 / 100], ms.back()};
  };
  std::pair<double, double> during{}, idle{};
  for (auto _ : state) {
    // Both runs use the same backlog. The idle run starts only after the ticker has been joined,
    // so no tick overlaps it.
    during = latencies(true);
    idle = latencies(false);
  }
  state.counters["p99_during_tick_ms"] = during.first;
  state.counters["max_during_tick_ms"] = during.second;
  state.counters["p99_no_tick_ms"] = idle.first;
  state.counters["ratio_p99"] = during.first / idle.first;
}
BENCHMARK(BM_EventDurableDuringTick)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
