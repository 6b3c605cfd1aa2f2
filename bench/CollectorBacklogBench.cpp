// The collector program taking one long offline backlog (a million simple events, about 150 MB)
// over HTTPS: its peak memory growth over the body (goal: under 64 MiB) and the time to store it.
// The baseline is the same server taking a one-event batch in the same run.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/MessageEncryption.hpp"
#include "support/ChildProcess.hpp"
#include "support/RunningChild.hpp"
#include "support/TempHome.hpp"
#include "support/TestCertificates.hpp"

namespace {

using vexora::test::RunningChild;
using vexora::test::TempHome;
using vexora::test::TestCertificates;

// The device name every request carries, encrypted with the key "v" into the deviceId query
// parameter.
constexpr const char* kDevice = "bench-device";
// The registration body sent to "new": every section present but empty; the answer's userId is
// what later requests carry.
const std::string registration =
    R"({"time":{},"device":{},"user":{},"application":{},"referrer":{}})";

// The largest resident size the process has had, in bytes.
long long peakResident(int pid) {
  // If the status file cannot be opened, the loop ends at once and the function returns -1.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The line reads like "VmHWM:  12345 kB": stoll skips the spaces after the six-character label
    // and stops at " kB", and kibibytes become bytes, so 12345 gives 12,641,280.
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return -1;
}

// A batch body written as it is sent, piece by piece, so the client holds one event at a time.
class BacklogBody {
 public:
  explicit BacklogBody(long events) : events_(events) {}

  // Curl's read callback: it fills up to size*count bytes from pending_, asks next() for a new
  // piece whenever pending_ runs dry, and keeps the unsent rest of a piece for the following call.
  // Returning 0, once next() has nothing more and pending_ is empty, is what ends the chunked
  // body.
  static size_t read(char* out, size_t size, size_t count, void* self) {
    auto& body = *static_cast<BacklogBody*>(self);
    size_t written = 0;
    while (written < size * count) {
      if (body.pending_.empty() && !body.next()) break;
      const size_t n = std::min(body.pending_.size(), size * count - written);
      body.pending_.copy(out + written, n);
      body.pending_.erase(0, n);
      written += n;
    }
    return written;
  }

 private:
  // Index 0 is the batch header that opens the events array, indexes 1 to events_ are one event
  // each, and any later index reports the end. For events_ = 2 the pieces are the header, the
  // first event, then the second event with the closing brackets, and the fourth call returns
  // false.
  bool next() {
    if (index_ > events_) return false;
    if (index_ == 0) {
      pending_ =
          "{\n  \"time\": {\"date\": \"2026-03-02\", \"time\": \"10:00:00\", \"time_e\": "
          "\"1772445600000\"},\n  \"user\": {\"id\": \"u\", \"idfa\": \"\", \"advertisingId\": \"\", "
          "\"deviceId\": \"d\", \"imei\": \"\"},\n  \"application\": {\"key\": \"k\", \"version\": "
          "\"1\", \"channel\": \"Organic\"},\n  \"device\": {\"model\": \"x86_64\"},\n  "
          "\"sessions\": [],\n  \"windows\": [],\n  \"flows\": [],\n  \"campaign\": {\"channelId\": "
          "\"-1\", \"clickId\": \"\", \"id\": \"-1\", \"name\": \"\", \"paid\": \"-1\"},\n  \"misc\": "
          "{\"custom_one\": \"\", \"custom_two\": \"\", \"custom_three\": \"\", \"custom_four\": \"\", "
          "\"custom_five\": \"\"},\n  \"events\": [";
    } else {
      char event[256];
      // The first event has no leading comma and later ones do; the time comes from the index,
      // 3661 giving 01:01:01, and the count equals the index, so no two events are alike.
      std::snprintf(event, sizeof event,
                    "%s\n    {\"name\": \"level_up\", \"date\": \"2026-03-01\", \"time\": "
                    "\"%02ld:%02ld:%02ld\", \"params\": [], \"duration\": \"0\", \"count\": %ld}",
                    index_ == 1 ? "" : ",", index_ / 3600 % 24, index_ / 60 % 60, index_ % 60,
                    index_);
      pending_ = event;
      // The brackets close only with the last event, so events_ must be at least 1 for the body to
      // be complete JSON.
      if (index_ == events_) pending_ += "\n  ]\n}\n";
    }
    ++index_;
    return true;
  }

  long events_;
  long index_ = 0;
  std::string pending_;
};

struct Collector {
  // Order matters: add-app must run first for the app key, and the server's first output line must
  // be read for the port before post() can build a URL; registration then sets user.
  Collector() {
    const TestCertificates& certificates = TestCertificates::shared();
    const std::string db = (folder.path() / "c.sqlite").string();
    const auto out = vexora::test::runChild({VEXORA_COLLECTOR_PROGRAM, "add-app", "--db", db});
    app = out.output.substr(0, out.output.find('\n'));
    serve = std::make_unique<RunningChild>(std::vector<std::string>{
        VEXORA_COLLECTOR_PROGRAM, "serve", "--db", db, "--cert", certificates.serverCertFile(),
        "--key", certificates.serverKeyFile(), "--port", "0"});
    const std::string line = serve->readLine();
    // With port 0 the server picks its own port, taken here as everything after the last colon of
    // its first line.
    port = line.substr(line.rfind(':') + 1);
    user = nlohmann::json::parse(post("new", 0, registration)).value("userId", "");
  }
  ~Collector() {
    serve->signal(SIGTERM);
    serve->wait();
  }

  std::string url(const char* endpoint) const {
    std::string query = "appkey=" + app + "&sdkversion=4.1.0&Appversion=1";
    if (std::string(endpoint) != "new") query += "&userid=" + user;
    return "https://" + app + ".collector.localhost:" + port + "/intf/a/1/" + endpoint + "?" +
           query + "&deviceId=" + vexora::encryptMessage(kDevice, "v").value();
  }

  // Posts a small body, or a generated backlog of `events` events when `body` is empty.
  std::string post(const char* endpoint, long events, const std::string& body = "") {
    std::string answer;
    CURL* curl = curl_easy_init();
    BacklogBody backlog(events);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url(endpoint).c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, TestCertificates::shared().caCertFile().c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // An empty body selects the streamed backlog: with no known length curl sends it chunked,
    // pulling it through BacklogBody::read from the local backlog, which lives until
    // curl_easy_perform returns.
    if (body.empty()) {
      headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, &BacklogBody::read);
      curl_easy_setopt(curl, CURLOPT_READDATA, &backlog);
    } else {
      // Curl does not copy POSTFIELDS; body is a reference that outlives the perform call.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* out) {
          static_cast<std::string*>(out)->append(d, s * n);
          return s * n;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 600L);
    curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
  }

  // Declared first, so it is destroyed after serve, once the destructor has waited for the server
  // to exit.
  TempHome folder;
  std::unique_ptr<RunningChild> serve;
  std::string app, user, port;
};

void BM_CollectorTakesBacklog(benchmark::State& state) {
  const long events = state.range(0);
  double growth = 0;
  bool accepted = true;
  for (auto _ : state) {
    state.PauseTiming();
    Collector collector;  // fresh, so the peak belongs to this body alone
    // This peak already includes start-up and registration, so the difference counts only what the
    // body added.
    const long long before = peakResident(collector.serve->pid());
    state.ResumeTiming();
    // Only this call is timed; the server's start-up and the readings around it run with the clock
    // paused.
    const std::string answer = collector.post("log", events);
    state.PauseTiming();
    accepted = accepted && answer.find("\"success\":true") != std::string::npos;
    growth = static_cast<double>(peakResident(collector.serve->pid()) - before);
    state.ResumeTiming();
  }
  // Checked once after the loop: any answer lacking the success flag marks the whole run as
  // failed.
  if (!accepted) state.SkipWithError("the collector refused the backlog");
  state.counters["peak_growth_MiB"] = growth / (1 << 20);
  state.SetItemsProcessed(state.iterations() * events);
}
// The one-event batch is the baseline the million-event backlog's growth compares with.
BENCHMARK(BM_CollectorTakesBacklog)
    ->Arg(1)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->UseRealTime()  // the work is in the server process
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
