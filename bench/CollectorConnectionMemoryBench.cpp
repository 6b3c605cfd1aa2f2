// The collector program holding 500 connections, each halfway through a 2 MiB body (1 MiB sent):
// how much its resident size grows over the idle server (goal: under 256 MiB), and how long a
// valid one-event batch waits meanwhile (goal: under 2 s). The baseline is the same server with
// no budget on the body bytes it holds in memory, measured in the same run.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CollectorTestServer.hpp"
#include "core/MessageEncryption.hpp"
#include "support/ChildProcess.hpp"
#include "support/RunningChild.hpp"
#include "support/TestCertificates.hpp"

namespace {

using namespace std::chrono_literals;
using vexora::collector::test::RawConnection;
using vexora::collector::test::TemporaryFolder;
using vexora::test::RunningChild;
using vexora::test::TestCertificates;

constexpr int kConnections = 500;
constexpr std::size_t kBodyBytes = 2u << 20;
constexpr std::size_t kSentBytes = 1u << 20;

// The resident size now ("VmRSS:") or at its largest ("VmHWM:"), in bytes.
long long resident(int pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(field.size())) * 1024;
  }
  return -1;
}

struct Figures {
  double idleMiB = 0;
  double growthMiB = 0;
  double answerSeconds = 0;
  bool answered = false;
};

// One fresh server with `extra` options for `serve`, loaded as described above.
Figures measure(const std::vector<std::string>& extra) {
  TemporaryFolder folder;
  const std::string db = (folder.path() / "c.sqlite").string();
  const auto added = vexora::test::runChild({VEXORA_COLLECTOR_PROGRAM, "add-app", "--db", db});
  const std::string app = added.output.substr(0, added.output.find('\n'));
  const TestCertificates& certificates = TestCertificates::shared();
  std::vector<std::string> argv = {VEXORA_COLLECTOR_PROGRAM,
                                   "serve",
                                   "--db",
                                   db,
                                   "--cert",
                                   certificates.serverCertFile(),
                                   "--key",
                                   certificates.serverKeyFile(),
                                   "--port",
                                   "0"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  RunningChild serve(argv, {{"VEXORA_DEVICE_ID_PASSWORD", "v"}});
  const std::string line = serve.readLine();
  const int port = std::stoi(line.substr(line.rfind(':') + 1));
  auto url = [&](const std::string& endpoint, const std::string& user) {
    std::string query = "appkey=" + app + "&sdkversion=4.1.0&Appversion=1";
    if (endpoint != "new") query += "&userid=" + user;
    return "https://" + app + ".collector.localhost:" + std::to_string(port) + "/intf/a/1/" +
           endpoint + "?" + query +
           "&deviceId=" + vexora::encryptMessage("bench-device", "v").value();
  };
  const std::string user = vexora::test::postOnce(
                               url("new", ""), vexora::collector::test::registrationBody().dump())
                               .json()
                               .value("userId", "");
  const std::string batch =
      vexora::collector::test::batchBody({vexora::collector::test::event("e", 1)}, {}, {}).dump();
  // Once, so the idle figure includes what the first request brings in (TLS, SQLite, threads).
  vexora::test::postOnce(url("log", user), batch);

  Figures figures;
  const long long idle = resident(serve.pid(), "VmRSS:");
  figures.idleMiB = static_cast<double>(idle) / (1 << 20);
  const std::string head = vexora::collector::test::postHead(
      url("log", user), "Content-Length: " + std::to_string(kBodyBytes) + "\r\n");
  const std::string half(kSentBytes, ' ');
  std::vector<std::unique_ptr<RawConnection>> holding;
  for (int i = 0; i < kConnections; ++i) {
    holding.push_back(std::make_unique<RawConnection>(port));
    holding.back()->send(head);
    holding.back()->send(half);
  }
  const auto start = std::chrono::steady_clock::now();
  figures.answered = vexora::test::postOnce(url("log", user), batch).status == 200;
  figures.answerSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // What is still in the sockets' buffers reaches the server meanwhile.
  std::this_thread::sleep_for(1s);
  figures.growthMiB = static_cast<double>(resident(serve.pid(), "VmHWM:") - idle) / (1 << 20);
  holding.clear();
  serve.signal(SIGTERM);
  serve.wait();
  return figures;
}

void BM_CollectorHoldsHalfSentBodies(benchmark::State& state) {
  // Each connection costs this process a descriptor.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
  setrlimit(RLIMIT_NOFILE, &files);

  Figures ours, baseline;
  for (auto _ : state) {
    ours = measure({});
    // A budget larger than every body held: each connection keeps its first MiB in memory.
    baseline = measure({"--body-memory-bytes", std::to_string(1ull << 40)});
  }
  if (!ours.answered || !baseline.answered) state.SkipWithError("a valid batch was not answered");
  state.counters["idle_MiB"] = ours.idleMiB;
  state.counters["growth_MiB"] = ours.growthMiB;
  state.counters["baseline_growth_MiB"] = baseline.growthMiB;
  state.counters["ratio"] = ours.growthMiB / baseline.growthMiB;
  state.counters["answer_s"] = ours.answerSeconds;
  state.counters["baseline_answer_s"] = baseline.answerSeconds;
}
BENCHMARK(BM_CollectorHoldsHalfSentBodies)
    ->Iterations(1)
    ->UseRealTime()  // the work is in the server process
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
