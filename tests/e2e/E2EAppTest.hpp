#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Platform.hpp"
#include "support/CapturingConsole.hpp"
#include "support/FakeBundle.hpp"
#include "support/FakeReachability.hpp"
#include "support/MockTimeEnvironment.hpp"
#include "support/ScopedAppHome.hpp"

namespace vexora::test {

// One app per test on the shared collector, the library's settings in a temporary home, a host
// version of "3.0", captured console lines and a network that is reachable.
class E2EAppTest : public ::testing::Test {
 protected:
  E2EAppTest();

  // Sends through the library's service call and runs the main queue until the handler ran.
  std::optional<nlohmann::json> post(const nlohmann::json& body, const std::string& address);
  // What the collector holds for this test's app.
  nlohmann::json held(const char* kind) const;

  MockTimeEnvironment env_;
  ScopedAppHome home_;
  FakeBundle bundle_;
  CapturingConsole console_;
  FakeReachability reachability_{true};
  platform::Platform::ScopedOverride scope_;
  std::string appKey_;
};

}  // namespace vexora::test
