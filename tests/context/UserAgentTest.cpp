/*
 * Tests that VXDeviceUserAgent::vxGetDeviceUserAgent only queues work. When the mock time
 * environment runs the queue, a web view from the platform factory evaluates navigator.userAgent,
 * and the text is stored under "vxUserAgent" in the app's SQLite user defaults. The fixture gives
 * each test its own app home and defaults store.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "context/VXDeviceUserAgent.hpp"
#include "platform/Platform.hpp"
#include "platform/linux/SqliteUserDefaults.hpp"
#include "support/FakeWebViewFactory.hpp"
#include "support/MockTimeEnvironment.hpp"
#include "support/ScopedAppHome.hpp"

using vexora::VXDeviceUserAgent;
using vexora::platform::Platform;

namespace {

class UserAgentTest : public testing::Test {
 protected:
  // nullopt when the key was never written.
  std::optional<nlohmann::json> stored() { return defaults.value("vxUserAgent"); }

  vexora::test::MockTimeEnvironment env;
  vexora::test::ScopedAppHome app;
  // Declared after app, so it binds to the store of an app home that is already built.
  vexora::platform::SqliteUserDefaults& defaults = app.userDefaults();
};

TEST_F(UserAgentTest, CapturedTextIsStoredLaterOnTheMainQueue) {
  vexora::test::FakeWebViewFactory webViews;
  Platform::ScopedOverride fake({.webView = &webViews});
  webViews.setResult("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15");
  VXDeviceUserAgent::vxGetDeviceUserAgent();
  EXPECT_EQ(webViews.viewsMade(), 0);  // the call only schedules
  env.runUntilIdle();
  EXPECT_EQ(webViews.viewsMade(), 1);
  EXPECT_EQ(webViews.scripts(), std::vector<std::string>{"navigator.userAgent"});
  EXPECT_EQ(stored(), "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15");
}

// With no result set, each capture yields empty text, which overwrites "old agent". Two calls make
// two views.
TEST_F(UserAgentTest, NothingCapturedStoresTheEmptyTextOverAnEarlierOne) {
  defaults.setValue("vxUserAgent", "old agent");
  vexora::test::FakeWebViewFactory webViews;
  Platform::ScopedOverride fake({.webView = &webViews});
  VXDeviceUserAgent::vxGetDeviceUserAgent();
  VXDeviceUserAgent::vxGetDeviceUserAgent();
  env.runUntilIdle();
  EXPECT_EQ(webViews.viewsMade(), 2);  // one new view per capture
  EXPECT_EQ(stored(), "");
}

// Without a fake factory nothing is stored before the queue runs, and afterwards the empty text is
// stored.
TEST_F(UserAgentTest, LinuxHasNoWebEngineSoTheEmptyTextIsStored) {
  VXDeviceUserAgent::vxGetDeviceUserAgent();
  EXPECT_FALSE(stored());
  env.runUntilIdle();
  EXPECT_EQ(stored(), "");
}

}  // namespace
