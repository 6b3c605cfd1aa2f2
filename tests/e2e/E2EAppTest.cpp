/*
 * Implements the shared end-to-end fixture: each test gets its own app on the collector and sends
 * JSON through the library's real service call. post() hands the body to VXServiceController and
 * drives the mock main queue until the answer handler has run, and held() asks the collector what
 * it kept for this test's app.
 */
#include "E2EAppTest.hpp"

#include "E2ECollector.hpp"
#include "storage/VXServiceController.hpp"

namespace vexora::test {

using nlohmann::json;

// Asking the shared collector for a new app also starts it if no test has yet, and gives every
// test an app whose texts are "one" and "three".
E2EAppTest::E2EAppTest()
    : bundle_(json{{"CFBundleShortVersionString", "3.0"}}),
      scope_({.bundle = &bundle_, .console = &console_, .reachability = &reachability_}),
      appKey_(E2ECollector::shared().addApp("one", "three")) {}

// The handler only records the answer; the test thread runs the queue itself until done is set,
// and an exchange that fails leaves nullopt.
std::optional<json> E2EAppTest::post(const json& body, const std::string& address) {
  bool done = false;
  std::optional<json> answer;
  VXServiceController::instance()->hitPostServiceJsonForm(
      body, address, [] {},
      [&](std::optional<json> a) {
        answer = std::move(a);
        done = true;
      });
  EXPECT_TRUE(env_.runUntil([&] { return done; }));
  return answer;
}

// Filters the collector's whole dump down to this test's app, so tests sharing one collector don't
// see each other's records.
json E2EAppTest::held(const char* kind) const { return E2ECollector::shared().held(appKey_, kind); }

}  // namespace vexora::test
