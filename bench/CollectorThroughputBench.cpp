// The collector under load: the real HTTPS server on loopback and clients that upload batches at
// once, each batch answered only after its commit is durable. Prints records per second for 1, 8
// and 64 clients with batches of 1,000 and 10,000 records, against the same server with every
// batch committed alone (the baseline), and the ratio.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "CollectorTestServer.hpp"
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
      sessions.push_back(vexora::collector::test::session(
          std::to_string(n / 3600 % 24) + ":" + std::to_string(n / 60 % 60) + ":" + std::to_string(n % 60),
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

// args: clients, records per batch, group limit (0: no limit; 1: every batch committed alone).
void BM_CollectorUpload(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const int records = static_cast<int>(state.range(1));
  // The collector as the serve command runs it, in this process.
  vexora::collector::test::CollectorTestServer collector(256u << 20, {static_cast<std::size_t>(state.range(2))});
  const std::string appKey = collector.store().addApp("bench", {});
  // Enough batches per client that a run carries at least 160,000 records.
  const int batches = std::max(1, 160000 / (clients * records));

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
    const auto registered = vexora::test::postOnce(collector.address(appKey, "new", "", client.device),
                                                   vexora::collector::test::registrationBody().dump());
    if (registered.status == 0) throw std::runtime_error("registration failed: " + registered.error);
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
  const double rate = static_cast<double>(state.iterations()) * clients * batches * records /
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
BENCHMARK(BM_CollectorUpload)->Apply(uploadArgs)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
