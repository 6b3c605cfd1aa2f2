// The collector under load: the real HTTPS server on loopback and clients that upload batches at
// once, each batch answered only after its commit is durable. Prints records per second for 1, 8
// and 64 clients with batches of 1,000 and 10,000 records, against two baselines of the same run:
// the same server with every batch committed alone, and a raw insert of the same rows into the
// same tables with the same durability (one synced commit a batch, no HTTP, parsing or dedup).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "CollectorTestServer.hpp"
#include "store/SqliteStatement.hpp"
#include "support/TestCertificates.hpp"

namespace {

using nlohmann::json;

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

long post(CURL* curl, const std::string& url, const std::string& body) {
  std::string answer;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

CURL* newClient(curl_slist* headers) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_CAINFO,
                   vexora::test::TestCertificates::shared().caCertFile().c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 600L);
  return curl;
}

// A batch as the library sends it, every record new: 80% events, 10% sessions, 10% steps.
std::string uploadBody(int records, int client, int batch) {
  std::vector<json> events;
  std::vector<json> sessions;
  std::vector<std::string> flows;
  for (int i = 0; i < records; ++i) {
    const int n = batch * records + i;
    if (i % 10 == 8) {
      sessions.push_back(vexora::collector::test::session(std::to_string(n / 3600 % 24) + ":" +
                                                              std::to_string(n / 60 % 60) + ":" +
                                                              std::to_string(n % 60),
                                                          std::to_string(5 + n / 86400)));
    } else if (i % 10 == 9) {
      flows.push_back("Home$Shop$Item" + std::to_string(i % 7));
    } else {
      json e = vexora::collector::test::event("purchase", n);
      e["params"][0]["client"] = client;
      events.push_back(std::move(e));
    }
  }
  return vexora::collector::test::batchBody(events, sessions, flows, std::to_string(batch)).dump();
}

int batchesPerClient(int clients, int records) {
  // Enough batches per client that a run carries at least 160,000 records.
  return std::max(1, 160000 / (clients * records));
}

// The raw insert's rate, by clients and records per batch, for the upload rows that follow it.
std::map<std::pair<int, int>, double>& rawRates() {
  static std::map<std::pair<int, int>, double> rates;
  return rates;
}

// args: clients, records per batch. The rows every upload of the same arguments leaves, inserted
// straight into a fresh collector database, one batch a transaction.
void BM_RawInsert(benchmark::State& state) {
  using vexora::collector::SqliteStatement;
  const int clients = static_cast<int>(state.range(0));
  const int records = static_cast<int>(state.range(1));
  const int batches = batchesPerClient(clients, records);
  vexora::collector::test::TemporaryFolder folder;
  const std::string file = (folder.path() / "raw.sqlite").string();
  std::vector<std::int64_t> installations;
  {
    // The collector's own tables, indexes and journal mode.
    vexora::collector::CollectorStore store(file);
    const std::string appKey = store.addApp("bench", {});
    for (int c = 0; c < clients; ++c) {
      const std::string device = "bench-device-" + std::to_string(c);
      const std::string user = store.registerInstallation(appKey, device, "4.1.0", "2.5", "{}");
      installations.push_back(*store.findInstallation(appKey, user, device));
    }
  }
  // The rows as they are bound, taken out of the bodies before the clock starts.
  struct Row {
    std::string name, date, time, duration, params;
    std::int64_t count = 0;
  };
  struct Batch {
    std::int64_t installation;
    std::string context;
    std::vector<Row> events, sessions;
    std::vector<std::string> flows;
  };
  std::vector<Batch> plan;
  for (int c = 0; c < clients; ++c) {
    for (int b = 0; b < batches; ++b) {
      const json body = json::parse(uploadBody(records, c, b));
      Batch batch{installations[static_cast<std::size_t>(c)], body.at("time").dump(), {}, {}, {}};
      for (const json& e : body.at("events")) {
        batch.events.push_back({e.at("name"), e.at("date"), e.at("time"), e.at("duration"),
                                e.at("params").dump(), e.at("count")});
      }
      for (const json& s : body.at("sessions")) {
        batch.sessions.push_back({"", s.at("date"), s.at("time"), s.at("duration"), "", 0});
      }
      for (const json& f : body.at("flows")) batch.flows.push_back(f);
      plan.push_back(std::move(batch));
    }
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open raw db");
  vexora::collector::sqliteExecute(
      db, "PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL; PRAGMA cache_size = -16384");
  std::int64_t identity = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    SqliteStatement batchRow(
        db,
        "INSERT INTO batches(installation_id, identity, received_at, context) VALUES(?, ?, 0, ?)");
    SqliteStatement eventRow(
        db,
        "INSERT INTO events(installation_id, identity, batch_id, name, date, time, "
        "duration, count, params) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
    SqliteStatement sessionRow(
        db,
        "INSERT INTO sessions(installation_id, identity, batch_id, date, time, "
        "duration) VALUES(?, ?, ?, ?, ?, ?)");
    SqliteStatement flowRow(db,
                            "INSERT INTO flows(installation_id, batch_id, step) VALUES(?, ?, ?)");
    for (const Batch& batch : plan) {
      vexora::collector::sqliteExecute(db, "BEGIN IMMEDIATE");
      batchRow.bind(1, batch.installation)
          .bind(2, std::to_string(++identity))
          .bind(3, batch.context)
          .run();
      const std::int64_t batchId = sqlite3_last_insert_rowid(db);
      for (const Row& e : batch.events) {
        ++identity;
        eventRow.bind(1, batch.installation)
            .bindBlob(2, &identity, sizeof identity)
            .bind(3, batchId)
            .bind(4, e.name)
            .bind(5, e.date)
            .bind(6, e.time)
            .bind(7, e.duration)
            .bind(8, e.count)
            .bind(9, e.params)
            .run();
      }
      for (const Row& s : batch.sessions) {
        ++identity;
        sessionRow.bind(1, batch.installation)
            .bindBlob(2, &identity, sizeof identity)
            .bind(3, batchId)
            .bind(4, s.date)
            .bind(5, s.time)
            .bind(6, s.duration)
            .run();
      }
      for (const std::string& f : batch.flows)
        flowRow.bind(1, batch.installation).bind(2, batchId).bind(3, f).run();
      vexora::collector::sqliteExecute(db, "COMMIT");
    }
  }
  const double rate =
      static_cast<double>(state.iterations()) * clients * batches * records /
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sqlite3_close(db);
  state.counters["records_per_second"] = rate;
  rawRates()[{clients, records}] = rate;
}

// args: clients, records per batch, group limit (0: no limit; 1: every batch committed alone).
void BM_CollectorUpload(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const int records = static_cast<int>(state.range(1));
  // The collector as the serve command runs it, in this process.
  vexora::collector::CollectorStore::Options storeOptions;
  storeOptions.maxGroupBatches = static_cast<std::size_t>(state.range(2));
  vexora::collector::test::CollectorTestServer collector(256u << 20, storeOptions);
  const std::string appKey = collector.store().addApp("bench", {});
  const int batches = batchesPerClient(clients, records);

  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Content-Encoding: gzip deafult");
  struct Client {
    std::string device;
    std::vector<std::string> urls;
    std::vector<std::string> bodies;
  };
  std::vector<Client> plan(static_cast<std::size_t>(clients));
  for (int c = 0; c < clients; ++c) {
    Client& client = plan[static_cast<std::size_t>(c)];
    client.device = "bench-device-" + std::to_string(c);
    const auto registered = vexora::test::postOnce(
        collector.address(appKey, "new", "", client.device),
        vexora::collector::test::registrationBody().dump());
    if (registered.status == 0)
      throw std::runtime_error("registration failed: " + registered.error);
    const std::string userId = registered.json().at("userId");
    for (int b = 0; b < batches; ++b) {
      client.urls.push_back(collector.address(appKey, "log", userId, client.device));
      client.bodies.push_back(uploadBody(records, c, b));
    }
  }

  std::atomic<long> refused{0};
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (Client& client : plan) {
      threads.emplace_back([&client, &refused, headers] {
        CURL* curl = newClient(headers);
        for (std::size_t b = 0; b < client.urls.size(); ++b) {
          if (post(curl, client.urls[b], client.bodies[b]) != 200) ++refused;
        }
        curl_easy_cleanup(curl);
      });
    }
    for (std::thread& t : threads) t.join();
  }
  curl_slist_free_all(headers);
  if (refused != 0) state.SkipWithError("batches refused");
  const double rate =
      static_cast<double>(state.iterations()) * clients * batches * records /
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["records_per_second"] = rate;
  // The baseline (every batch committed alone) runs just before, with the same clients and sizes.
  static std::map<std::pair<int, int>, double> baseline;
  if (state.range(2) == 1) {
    baseline[{clients, records}] = rate;
  } else if (const auto it = baseline.find({clients, records}); it != baseline.end()) {
    state.counters["baseline_records_per_second"] = it->second;
    state.counters["ratio"] = rate / it->second;
  }
  if (const auto it = rawRates().find({clients, records}); it != rawRates().end()) {
    state.counters["raw_records_per_second"] = it->second;
    state.counters["raw_ratio"] = rate / it->second;
  }
}

void rawArgs(benchmark::internal::Benchmark* b) {
  for (const int records : {1000, 10000}) {
    for (const int clients : {1, 8, 64}) b->Args({clients, records});
  }
  b->ArgNames({"clients", "records"});
}
void uploadArgs(benchmark::internal::Benchmark* b) {
  for (const int records : {1000, 10000}) {
    for (const int clients : {1, 8, 64}) {
      b->Args({clients, records, 1});
      b->Args({clients, records, 0});
    }
  }
  b->ArgNames({"clients", "records", "group_limit"});
}
// The raw inserts run first, so every upload row can print its ratio to them.
BENCHMARK(BM_RawInsert)
    ->Apply(rawArgs)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectorUpload)
    ->Apply(uploadArgs)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
