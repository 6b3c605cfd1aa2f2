// The collector's write of one batch: a long offline backlog arrives as one request and is kept
// in one transaction, and a resent backlog must cost little more than reading it.
#include <benchmark/benchmark.h>
#include <openssl/sha.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>

#include "CollectorTestServer.hpp"
#include "service/CollectorBatchReader.hpp"
#include "store/CollectorStore.hpp"

namespace {

using nlohmann::json;
using vexora::collector::CollectorBatch;
using vexora::collector::CollectorBatchReader;
using vexora::collector::CollectorError;
using vexora::collector::CollectorStore;

// Builds a body whose purchase events differ only in count, which runs from 0; one flow step comes
// with every tenth event, so 5000 events bring 500 steps and 100 bring 10. `tick` goes only into
// time.time, so bodies with different ticks share every event.
json backlogBody(int events, int tick) {
  json body = {{"time", {{"time", std::to_string(tick)}}},
               {"user", json::object()},
               {"application", json::object()},
               {"device", json::object()},
               {"sessions", json::array()},
               {"events", json::array()},
               {"windows", json::array()},
               {"flows", json::array()},
               {"campaign", json::object()},
               {"misc", json::object()}};
  for (int i = 0; i < events; ++i) {
    body["events"].push_back({{"name", "purchase"},
                              {"date", "2026-03-02"},
                              {"time", "09:30:00"},
                              {"duration", "0"},
                              {"count", i},
                              {"params", json::array({{{"item", "book"}, {"price", 12}}})}});
    if (i % 10 == 0) body["flows"].push_back("Home$Shop");
  }
  return body;
}

// Reads the body through the collector's own reader and moves the batch out of its result; the
// generated body is expected to read without error, and the error is not examined.
CollectorBatch backlog(int events, int tick) {
  CollectorError error;
  std::istringstream stream(backlogBody(events, tick).dump());
  return std::move(*CollectorBatchReader::read(stream, error));
}

// Reading a body: the part of a batch's cost that runs on the request's own thread.
void BM_ReadBacklog(benchmark::State& state) {
  // The body is serialized once, outside the loop, so only reading is measured; each iteration
  // needs a fresh stream because reading consumes it.
  const std::string body = backlogBody(static_cast<int>(state.range(0)), 0).dump();
  for (auto _ : state) {
    std::istringstream stream(body);
    CollectorError error;
    benchmark::DoNotOptimize(CollectorBatchReader::read(stream, error));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadBacklog)->Arg(5000)->Unit(benchmark::kMillisecond);

// The baseline: the same event rows (a 16-byte digest of each as its identity, unique per
// installation) and flow steps inserted with the raw C API in one transaction, WAL with FULL
// sync as the store.
class RawSqliteBatch {
 public:
  // Both statements are prepared once here and reused for every row that store() inserts.
  explicit RawSqliteBatch(const std::filesystem::path& file) {
    sqlite3_open(file.c_str(), &db_);
    sqlite3_exec(
        db_,
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
        "CREATE TABLE events(id INTEGER PRIMARY KEY, installation_id INTEGER NOT NULL,"
        " identity BLOB NOT NULL, batch_id INTEGER NOT NULL, name TEXT NOT NULL,"
        " date TEXT NOT NULL, time TEXT NOT NULL, duration TEXT NOT NULL,"
        " count INTEGER NOT NULL, params TEXT NOT NULL, UNIQUE(installation_id, identity));"
        "CREATE TABLE flows(id INTEGER PRIMARY KEY, installation_id INTEGER NOT NULL,"
        " batch_id INTEGER NOT NULL, step TEXT NOT NULL)",
        nullptr, nullptr, nullptr);
    // ON CONFLICT DO NOTHING keeps a repeated identity within one installation from failing the
    // insert: the row is skipped instead.
    sqlite3_prepare_v2(
        db_,
        "INSERT INTO events(installation_id, identity, batch_id, name, date, time, duration,"
        " count, params) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)"
        " ON CONFLICT(installation_id, identity) DO NOTHING",
        -1, &insert_, nullptr);
    sqlite3_prepare_v2(db_, "INSERT INTO flows(installation_id, batch_id, step) VALUES(?, ?, ?)",
                       -1, &flow_, nullptr);
  }
  ~RawSqliteBatch() {
    sqlite3_finalize(insert_);
    sqlite3_finalize(flow_);
    sqlite3_close(db_);
  }
  void store(int installation, const json& body) {
    // BEGIN IMMEDIATE takes the write lock at once, and the whole batch, flows then events, shares
    // one transaction and so one synced commit.
    sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const json& step : body["flows"]) {
      const std::string& text = step.get_ref<const std::string&>();
      // The installation number doubles as the batch id, since this baseline keeps no batch rows.
      sqlite3_bind_int(flow_, 1, installation);
      sqlite3_bind_int(flow_, 2, installation);
      sqlite3_bind_text(flow_, 3, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      sqlite3_step(flow_);
      sqlite3_reset(flow_);
    }
    for (const json& e : body["events"]) {
      const std::string params = e["params"].dump();
      // The identity comes from the whole event's JSON, so two events differing in any field,
      // count included, get different identities.
      const std::string text = e.dump();
      unsigned char digest[SHA256_DIGEST_LENGTH];
      SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
      sqlite3_bind_int(insert_, 1, installation);
      // SQLITE_TRANSIENT has SQLite copy the bytes, since digest and params are rebuilt for every
      // event; only the first 16 of the 32 digest bytes become the identity.
      sqlite3_bind_blob(insert_, 2, digest, 16, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert_, 3, installation);
      int column = 4;
      // Columns 4 to 7 take name, date, time and duration in that order; get_ref requires each to
      // hold a string and throws otherwise.
      for (const char* key : {"name", "date", "time", "duration"}) {
        const std::string& value = e[key].get_ref<const std::string&>();
        sqlite3_bind_text(insert_, column++, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
      }
      sqlite3_bind_int64(insert_, 8, e["count"].get<std::int64_t>());
      sqlite3_bind_text(insert_, 9, params.data(), static_cast<int>(params.size()),
                        SQLITE_TRANSIENT);
      sqlite3_step(insert_);
      // Resetting lets the same prepared statement run again with the next event's bindings.
      sqlite3_reset(insert_);
    }
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* flow_ = nullptr;
};

// A new backlog kept by the store, against the raw baseline storing the same rows, in turns.
void BM_StoreNewBacklog(benchmark::State& state) {
  vexora::collector::test::TemporaryFolder folder;
  RawSqliteBatch raw(folder.path() / "raw.sqlite");
  using Clock = std::chrono::steady_clock;
  // Both totals build up across iterations so the counters can report per-iteration averages and
  // their ratio, apart from the framework's own timing.
  Clock::duration ours{}, baseline{};
  CollectorStore store((folder.path() / "c.sqlite").string());
  const std::string app = store.addApp("bench", {});
  int tick = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new device each iteration makes a new installation, so none of the batch's events are
    // already stored for it.
    const std::string device = "device-" + std::to_string(tick);
    const auto id = store.findInstallation(
        app, store.registerInstallation(app, device, "4.1.0", "1", "{}"), device);
    const json body = backlogBody(static_cast<int>(state.range(0)), tick);
    // The raw baseline runs while the framework's clock is paused and is timed by hand; tick
    // serves as its installation, so its unique constraint never meets an earlier iteration's
    // rows.
    const auto start = Clock::now();
    raw.store(tick, body);
    baseline += Clock::now() - start;
    // The batch is read before the clock resumes, leaving only storeBatch in the measured time.
    CollectorBatch batch = backlog(static_cast<int>(state.range(0)), tick++);
    state.ResumeTiming();
    const auto oursStart = Clock::now();
    store.storeBatch(*id, batch);
    ours += Clock::now() - oursStart;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = std::chrono::duration<double, std::milli>(ours).count() / n;
  state.counters["raw_sqlite_ms"] = std::chrono::duration<double, std::milli>(baseline).count() / n;
  // For example, 40 ms in all for the store against 20 ms for the raw inserts gives a ratio of 2.
  state.counters["ratio"] = std::chrono::duration<double>(ours) /
                            std::chrono::duration<double>(baseline);
}
BENCHMARK(BM_StoreNewBacklog)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first backlog is stored before the loop; every later batch carries the same events under a
// different tick, so each iteration stores a backlog whose events this installation already has.
void BM_StoreResentBacklog(benchmark::State& state) {
  vexora::collector::test::TemporaryFolder folder;
  CollectorStore store((folder.path() / "c.sqlite").string());
  const std::string app = store.addApp("bench", {});
  const std::string user = store.registerInstallation(app, "device", "4.1.0", "1", "{}");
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
