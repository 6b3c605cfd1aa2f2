// The object store's hot path: every event call takes a count and stores one record.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <time.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "CountAndSaveEvent.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Platform.hpp"
#include "storage/VXOfflineStorage.hpp"
#include "support/CountingQueue.hpp"
#include "support/MockTimeEnvironment.hpp"
#include "support/ScopedAppHome.hpp"
#include "support/TempHome.hpp"
#include "support/TemporaryStore.hpp"
#include "vexora/Vexora.hpp"

namespace {

using nlohmann::json;
using vexora::VXOfflineStorage;

json eventRecord() {
  return {{"name", "purchase"},
          {"date", "2026-03-02"},
          {"time", "09:30:00"},
          {"duration", "0"},
          {"params", json::array({{{"name", "item"}, {"value", "book"}},
                                  {{"name", "price"}, {"value", "12"}}})},
          {"countEvent", "1"}};
}

// One counter request whose callback stores the event record, as each event call does.
void BM_CountAndSaveEvent(benchmark::State& state) {
  vexora::test::TemporaryStore store;
  json record = eventRecord();
  for (auto _ : state) {
    vexora::bench::countAndSaveEvent(record);
  }
  state.counters["records_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                            benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CountAndSaveEvent)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same durable work in raw SQLite: the counter read, then the event and the advanced counter
// each committed, with prepared statements, in write-ahead mode with NORMAL sync.
class RawSqliteEvent {
 public:
  explicit RawSqliteEvent(const std::filesystem::path& file) {
    sqlite3_open(file.c_str(), &db_);
    sqlite3_exec(
        db_,
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
        "CREATE TABLE c (\"_pk\" INTEGER PRIMARY KEY AUTOINCREMENT, eventCount TEXT);"
        "CREATE TABLE e (\"_pk\" INTEGER PRIMARY KEY AUTOINCREMENT, vx_cName TEXT, vx_cDate TEXT,"
        " vx_cTime TEXT, vx_cDuration TEXT, vx_count TEXT, vx_cParam TEXT, createdDate TEXT);"
        "INSERT INTO c (eventCount) VALUES ('{\"counting\":\"1\"}');",
        nullptr, nullptr, nullptr);
    prepare("SELECT \"_pk\", eventCount FROM c ORDER BY \"_pk\"", read_);
    prepare(
        "INSERT INTO e (vx_cName, vx_cDate, vx_cTime, vx_cDuration, vx_count, vx_cParam, createdDate)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        insert_);
    prepare("UPDATE c SET eventCount = ?1 WHERE \"_pk\" = ?2", update_);
    prepare("BEGIN IMMEDIATE", begin_);
    prepare("COMMIT", commit_);
  }
  ~RawSqliteEvent() {
    for (sqlite3_stmt* s : {read_, insert_, update_, begin_, commit_}) sqlite3_finalize(s);
    sqlite3_close(db_);
  }

  void store(const std::string& params) {
    sqlite3_step(read_);
    const std::int64_t key = sqlite3_column_int64(read_, 0);
    std::string counts(reinterpret_cast<const char*>(sqlite3_column_text(read_, 1)));
    sqlite3_reset(read_);
    run(begin_);
    const char* texts[] = {"purchase",
                           "2026-03-02",
                           "09:30:00",
                           "0",
                           "1",
                           params.c_str(),
                           "2026-03-02 08:30:00 +0000"};
    for (int i = 0; i < 7; ++i) sqlite3_bind_text(insert_, i + 1, texts[i], -1, SQLITE_STATIC);
    run(insert_);
    run(commit_);
    // The counter advances, as the library's does: rewriting the text it read would change no
    // page, so SQLite would write nothing for that commit.
    const std::size_t digits = counts.find_first_of("0123456789");
    counts = "{\"counting\":\"" + std::to_string(std::stoll(counts.substr(digits)) + 1) + "\"}";
    run(begin_);
    sqlite3_bind_text(update_, 1, counts.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(update_, 2, key);
    run(update_);
    run(commit_);
  }

 private:
  void prepare(const char* sql, sqlite3_stmt*& s) { sqlite3_prepare_v2(db_, sql, -1, &s, nullptr); }
  static void run(sqlite3_stmt* s) {
    sqlite3_step(s);
    sqlite3_reset(s);
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt *read_ = nullptr, *insert_ = nullptr, *update_ = nullptr, *begin_ = nullptr,
               *commit_ = nullptr;
};

// One event made durable by the library (count taken, record saved: a read and two commits)
// against raw SQLite doing the same, alternating in the same run.
void BM_DurableEventAgainstRawSqlite(benchmark::State& state) {
  vexora::test::MockTimeEnvironment env;
  vexora::test::TemporaryStore store;
  vexora::test::TempHome rawHome;
  RawSqliteEvent raw(rawHome.path() / "raw.sqlite");
  json record = eventRecord();
  const std::string params = record["params"].dump();
  using Clock = std::chrono::steady_clock;
  // This thread's processor time too: the machine is shared, so waits for the disk and for other
  // processes swing the wall time far more than the work does.
  const auto cpuNow = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
  };
  Clock::duration ours{}, baseline{};
  double oursCpu = 0, baselineCpu = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    double cpu = cpuNow();
    vexora::bench::countAndSaveEvent(record);
    oursCpu += cpuNow() - cpu;
    ours += Clock::now() - start;
    start = Clock::now();
    cpu = cpuNow();
    raw.store(params);
    baselineCpu += cpuNow() - cpu;
    baseline += Clock::now() - start;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_us"] = std::chrono::duration<double, std::micro>(ours).count() / n;
  state.counters["raw_sqlite_us"] = std::chrono::duration<double, std::micro>(baseline).count() / n;
  state.counters["ratio"] = std::chrono::duration<double>(ours) /
                            std::chrono::duration<double>(baseline);
  state.counters["ours_cpu_us"] = oursCpu / n;
  state.counters["raw_sqlite_cpu_us"] = baselineCpu / n;
  state.counters["cpu_ratio"] = oursCpu / baselineCpu;
}
BENCHMARK(BM_DurableEventAgainstRawSqlite)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A burst of events through the facade, timed from the first call until every event is in the
// file, against raw SQLite storing the same number one by one (a read and two commits each, the
// counter advanced), alternating in the same run. The library's workers store what is queued
// together, so a burst should cost no more than the raw per-event path.
void BM_FacadeBurstAgainstRawSqlite(benchmark::State& state) {
  vexora::test::ScopedAppHome app;
  vexora::test::TemporaryStore store;
  // The real pool, counted, so the end of the last store run is seen without polling the file.
  vexora::test::CountingQueue queue(vexora::platform::DispatchQueue::global());
  vexora::platform::Platform::ScopedOverride scope({.globalQueue = &queue});
  const auto waitUntilStored = [&] { queue.waitForAll(std::chrono::minutes(10)); };
  vexora::test::TempHome rawHome;
  RawSqliteEvent raw(rawHome.path() / "raw.sqlite");
  const std::string params = eventRecord()["params"].dump();
  const auto events = state.range(0);
  Vexora::vx_SimpleEvent("warm up");  // threads, store and formatters exist before timing starts
  waitUntilStored();
  raw.store(params);
  std::int64_t expected = 1;
  using Clock = std::chrono::steady_clock;
  Clock::duration ours{}, baseline{};
  for (auto _ : state) {
    auto start = Clock::now();
    for (int64_t i = 0; i < events; ++i) Vexora::vx_SimpleEvent("open");
    waitUntilStored();
    ours += Clock::now() - start;
    expected += events;
    start = Clock::now();
    for (int64_t i = 0; i < events; ++i) raw.store(params);
    baseline += Clock::now() - start;
  }
  if (store.query("SELECT COUNT(*) FROM VXOfflEvents") !=
      std::vector<std::string>{std::to_string(expected)}) {
    state.SkipWithError("not every event reached the file");
  }
  const double n = static_cast<double>(state.iterations() * events);
  state.counters["ours_us_per_event"] = std::chrono::duration<double, std::micro>(ours).count() / n;
  state.counters["raw_sqlite_us_per_event"] =
      std::chrono::duration<double, std::micro>(baseline).count() / n;
  state.counters["ratio"] = std::chrono::duration<double>(ours) /
                            std::chrono::duration<double>(baseline);
}
BENCHMARK(BM_FacadeBurstAgainstRawSqlite)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
BENCHMARK(BM_FetchAndDeleteBacklog)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
