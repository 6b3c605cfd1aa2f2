/*
 * Runs the vexora-collector program that the end-to-end tests talk to: one long-lived "serve"
 * child plus short commands that share its database. A gtest environment creates the single
 * collector before the first test and stops it after the last, and expects a zero exit status.
 * Start-up reads the child's first output line for its port and exports the host for the library's
 * addresses. Other calls run one-off "add-app" and "dump" commands against the same database file
 * and filter the dump per app.
 */
#include "E2ECollector.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <set>
#include <stdexcept>

#include "support/ChildProcess.hpp"
#include "support/RunningChild.hpp"
#include "support/TestCertificates.hpp"

namespace vexora::test {
namespace {

// Prepends the program path, so args.at(1) is the command name used in the error; any nonzero exit
// throws instead of returning partial output.
std::string runCollector(std::vector<std::string> args) {
  args.insert(args.begin(), VEXORA_COLLECTOR_PROGRAM);
  const ChildResult result = runChild(args);
  if (result.exitCode != 0) throw std::runtime_error("vexora-collector " + args.at(1) + " failed");
  return result.output;
}

// Starts the collector before the first test and stops it after the last.
class E2ECollectorEnvironment : public ::testing::Environment {
 public:
  // Creating the collector here starts it before any test runs, not lazily inside the first one.
  void SetUp() override { E2ECollector::shared(); }
  void TearDown() override { EXPECT_EQ(E2ECollector::shared().stop(), 0); }
};

// The pointer is kept only so the registration runs during static initialization, before gtest
// starts the tests.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new E2ECollectorEnvironment);

}  // namespace

// Allocated and never deleted, so it is never destroyed at program exit; stop() does the shutdown
// instead.
E2ECollector& E2ECollector::shared() {
  static auto* const collector = new E2ECollector;
  return *collector;
}

E2ECollector::E2ECollector() {
  folder_.emplace();
  database_ = (folder_->path() / "collector.sqlite").string();
  const TestCertificates& certificates = TestCertificates::shared();
  serve_ = std::make_unique<RunningChild>(
      std::vector<std::string>{VEXORA_COLLECTOR_PROGRAM, "serve", "--db", database_, "--cert",
                               certificates.serverCertFile(), "--key", certificates.serverKeyFile(),
                               "--port", "0", "--max-body-bytes", std::to_string(kMaxBodyBytes)});
  const std::string line = serve_->readLine();
  const std::size_t colon = line.rfind(':');
  // rfind with position 0 checks the prefix; any other first line is reported together with the
  // child's error output.
  if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos) {
    throw std::runtime_error("the collector did not start: " + line + serve_->readError());
  }
  port_ = std::stoi(line.substr(colon + 1));
  // Overwrites any inherited value so the library's addresses reach this collector.
  setenv("VEXORA_COLLECTOR_HOST", ("collector.localhost:" + std::to_string(port_)).c_str(), 1);
}

std::string E2ECollector::addApp(const std::string& customOne, const std::string& customThree) {
  const std::string out = runCollector({"add-app", "--db", database_, "--name", "e2e",
                                        "--custom-one", customOne, "--custom-three", customThree});
  // The key is the first line of the command's output; any later lines are dropped.
  return out.substr(0, out.find('\n'));
}

nlohmann::json E2ECollector::dump() const {
  return nlohmann::json::parse(runCollector({"dump", "--db", database_}));
}

// Collects the user ids of this app's installations first, then keeps records that carry one of
// those ids or name the app key directly.
nlohmann::json E2ECollector::held(const std::string& appKey, const char* kind) const {
  const nlohmann::json all = dump();
  std::set<std::string> users;
  for (const auto& i : all["installations"]) {
    if (i["appKey"] == appKey) users.insert(i["userId"].get<std::string>());
  }
  nlohmann::json mine = nlohmann::json::array();
  for (const auto& item : all[kind]) {
    if (users.count(item.value("userId", "")) || item.value("appKey", "") == appKey)
      mine.push_back(item);
  }
  return mine;
}

// Removes the database folder only after the child has exited, so the collector never loses its
// files while running.
int E2ECollector::stop() {
  serve_->signal(SIGTERM);
  const int status = serve_->wait();
  folder_.reset();
  return status;
}

}  // namespace vexora::test
