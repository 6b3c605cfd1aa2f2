#include "support/ProcessCollector.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vexora::test {
namespace {

// Starts the server before any test can read the collector host.
class ProcessCollectorEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { processCollector(); }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new ProcessCollectorEnvironment);

}  // namespace

ScriptedHttpsServer& processCollector() {
  static auto* const server = [] {
    auto* s = new ScriptedHttpsServer;
    setenv("VEXORA_COLLECTOR_HOST", ("collector.localhost:" + std::to_string(s->port())).c_str(),
           1);
    return s;
  }();
  return *server;
}

}  // namespace vexora::test
