// Start-up against the collector program: registration, refusal with its growing retry delay,
// and the push-token hand-off, in virtual time.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "E2ECollector.hpp"
#include "core/StoredSettings.hpp"
#include "core/VX_Constant.hpp"
#include "support/CapturingConsole.hpp"
#include "support/FakeBundle.hpp"
#include "support/MockTimeEnvironment.hpp"
#include "support/ScopedAppHome.hpp"
#include "vexora/Vexora.hpp"

namespace vexora {
namespace {

using namespace std::chrono_literals;
using test::E2ECollector;

class ConfigurationExchangeTest : public ::testing::Test {
 protected:
  ConfigurationExchangeTest()
      : bundle_(nlohmann::json{{"CFBundleShortVersionString", "2.5"},
                               {"CFBundleIdentifier", "com.example.shop"}}),
        scope_({.bundle = &bundle_, .console = &console_}) {
    Vexora::setAllowLocationUpdate(false);
    setUserDefault(VX_Constant::kUSER_AGENT, "TestAgent/1.0");  // no capture needed
  }
  ~ConfigurationExchangeTest() override { Vexora::setAllowLocationUpdate(true); }

  bool waitForSetting(std::string_view key, const std::string& value) {
    return env_.runUntil([&] { return getUserDefault(key) == value; });
  }
  bool waitForUserId() {
    return env_.runUntil([] { return !getUserDefault(VX_Constant::kVX_USER_ID).empty(); });
  }

  test::ScopedAppHome home_;
  test::MockTimeEnvironment env_;
  test::FakeBundle bundle_;
  test::CapturingConsole console_;
  platform::Platform::ScopedOverride scope_;
};

TEST_F(ConfigurationExchangeTest, RegistrationStoresUserIdSentTimeAndAppKeyAndStartsUploads) {
  const std::string key = E2ECollector::shared().addApp();
  setUserDefault("vx_requestTimeNew", "40");  // left by refusals in an earlier launch
  Vexora::config(key);
  EXPECT_EQ(getUserDefault(VX_Constant::kVX_USER_ID), "")
      << "the request runs off the caller's thread";

  ASSERT_TRUE(waitForUserId());
  const std::string userId = getUserDefault(VX_Constant::kVX_USER_ID);
  EXPECT_EQ(getUserDefault(VX_Constant::kAPP_KEY), key);
  EXPECT_EQ(getUserDefault("vx_requestTimeNew"), "");
  EXPECT_EQ(getUserDefault("date").size(), 10u);
  EXPECT_EQ(getUserDefault("time").size(), 8u);
  EXPECT_FALSE(getUserDefault("time_e").empty());
  EXPECT_TRUE(env_.hasPendingWork()) << "the upload timer is scheduled";

  // The next launch with a user id stored sends nothing and ignores the key it is given.
  home_.reopenUserDefaults();
  Vexora::config("ignoredkey");
  env_.runUntilIdle();
  EXPECT_EQ(getUserDefault(VX_Constant::kVX_USER_ID), userId);
  EXPECT_EQ(getUserDefault(VX_Constant::kAPP_KEY), key);
}

TEST_F(ConfigurationExchangeTest, SameInstallationGetsTheSameUserIdAgain) {
  const std::string key = E2ECollector::shared().addApp();
  Vexora::config(key);
  ASSERT_TRUE(waitForUserId());
  const std::string first = getUserDefault(VX_Constant::kVX_USER_ID);

  setUserDefault(VX_Constant::kVX_USER_ID, "");  // as if the settings were lost
  Vexora::config(key);
  ASSERT_TRUE(waitForUserId());
  EXPECT_EQ(getUserDefault(VX_Constant::kVX_USER_ID), first);
}

TEST_F(ConfigurationExchangeTest, RefusalRetriesAfterTwentyThenFortySeconds) {
  Vexora::config("unknownapp");
  ASSERT_TRUE(waitForSetting("vx_requestTimeNew", "20"));
  EXPECT_EQ(getUserDefault(VX_Constant::kAPP_KEY), "unknownapp");
  EXPECT_EQ(getUserDefault(VX_Constant::kVX_USER_ID), "");

  env_.fastForwardBy(19s);
  EXPECT_EQ(getUserDefault("vx_requestTimeNew"), "20") << "no retry before its delay";
  env_.fastForwardBy(1s);  // the retry sends the request again with the stored key
  ASSERT_TRUE(waitForSetting("vx_requestTimeNew", "40"));
  env_.fastForwardBy(40s);
  ASSERT_TRUE(waitForSetting("vx_requestTimeNew", "60"));
}

TEST_F(ConfigurationExchangeTest, DamagedRetryDelayStartsAgainAtTwenty) {
  for (const char* stored : {"abc", "-5", "99999999999999999999999", "12x"}) {
    setUserDefault("vx_requestTimeNew", stored);
    Vexora::config("unknownapp");
    ASSERT_TRUE(waitForSetting("vx_requestTimeNew", "20")) << stored;
  }
  // The largest stored delay neither overflows nor grows past about 95 years.
  setUserDefault("vx_requestTimeNew", "9223372036854775807");
  Vexora::config("unknownapp");
  ASSERT_TRUE(waitForSetting("vx_requestTimeNew", "3000000000"));
}

TEST_F(ConfigurationExchangeTest, PushTokenHandOffStoresANewTokenOnce) {
  // A token with bytes that are not UTF-8 is stored as it will be compared next time.
  const struct {
    std::string given;
    std::string stored;
  } cases[] = {{"token-1", "token-1"}, {"token-2\xFF", "token-2\xEF\xBF\xBD"}};
  for (const auto& c : cases) {
    Vexora::update(c.given);
    EXPECT_EQ(getUserDefault(VX_Constant::kTOKEN_STORED), c.stored);
    EXPECT_EQ(getUserDefault(VX_Constant::kIS_FIR_TOKEN_UPDATE), "FALSE") << c.stored;
    EXPECT_TRUE(env_.hasPendingWork()) << "the 5 s push-token timer";

    setUserDefault(VX_Constant::kIS_FIR_TOKEN_UPDATE, "TRUE");  // as after the send
    Vexora::update(c.given);
    EXPECT_EQ(getUserDefault(VX_Constant::kIS_FIR_TOKEN_UPDATE), "TRUE")
        << c.stored << ": the same token changes nothing and is not sent again";
  }
}

}  // namespace
}  // namespace vexora
