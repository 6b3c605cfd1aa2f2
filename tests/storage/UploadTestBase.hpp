#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Platform.hpp"
#include "support/CapturingConsole.hpp"
#include "support/FakeAdvertisingIdentifierManager.hpp"
#include "support/FakeBundle.hpp"
#include "support/FakeHttpClient.hpp"
#include "support/FakeReachability.hpp"
#include "support/MockTimeEnvironment.hpp"
#include "support/ScopedAppHome.hpp"
#include "support/ScopedIcuDefaults.hpp"
#include "support/ScriptedResponder.hpp"
#include "support/TemporaryStore.hpp"

namespace vexora::test {

// The collector of the running upload test: its fake client, or this program's scripted server
// (processCollector()) for a test over HTTPS.
ScriptedResponder& uploadCollector();

// Mock time, a fresh object store and settings in a temporary home, a registered installation
// ("vexora_userId" u-1, app key app1) and a collector that confirms every request until told
// otherwise.
class UploadTestBase : public ::testing::Test {
 protected:
  static constexpr const char* kAppKey = "app1";
  static constexpr const char* kUserId = "u-1";

  // How requests reach the collector: the fake client, which answers on the main queue in
  // virtual time, or real HTTPS for tests of what the transport does with them.
  enum class Transport { fake, https };

  explicit UploadTestBase(Transport transport = Transport::fake);
  ~UploadTestBase() override;

  // `depth` arrays nested in one another, as JSON text: "[[...]]".
  static std::string nestedArrays(std::size_t depth, const std::string& inner = "");

  // Requests the collector received during this test, in arrival order.
  std::vector<ReceivedRequest> received() const;
  std::size_t receivedCount() const { return received().size(); }
  // Runs the main queue until `n` console lines in all contain `text` (answers arrive there).
  void awaitLines(const std::string& text, std::size_t n);
  // Runs `fire`, then the main queue until one more console line contains `answerLine`.
  void fireAndAwait(const std::function<void()>& fire, const std::string& answerLine);

  MockTimeEnvironment env;
  ScopedAppHome app;
  TemporaryStore store;
  ScopedIcuDefaults icu{"en_US", "Europe/Berlin"};
  FakeBundle bundle;
  FakeAdvertisingIdentifierManager advertising;
  CapturingConsole console;
  FakeReachability reachability{true};
  FakeHttpClient client;
  platform::Platform::ScopedOverride scope;

 private:
  std::size_t baseline_ = 0;
};

}  // namespace vexora::test
