#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "UploadTestBase.hpp"
#include "core/BoundedJsonPrinter.hpp"
#include "core/StoredSettings.hpp"
#include "core/VX_Constant.hpp"
#include "storage/VXTimer.hpp"

namespace vexora {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;
using test::ScriptedReply;
using test::uploadCollector;

constexpr const char* kToken = "fcm-token-0123456789abcdef";

class VXTimerFirebaseTest : public test::UploadTestBase {
 protected:
  // What the host's hand-off leaves behind for a new token.
  static void handOver(const std::string& token) {
    setUserDefault(VX_Constant::kTOKEN_STORED, token);
    setUserDefault(VX_Constant::kIS_FIR_TOKEN_UPDATE, "FALSE");
  }
  static std::string flag() { return getUserDefault(VX_Constant::kIS_FIR_TOKEN_UPDATE); }

  // Fires one push-token timer at once and waits for its answer.
  void update() {
    fireAndAwait([] { VXTimer::init()->vx_TimerFirebase(0); }, "Firebase token update Response, ");
  }
};

TEST_F(VXTimerFirebaseTest, ANewTokenGoesOutFiveSecondsLaterAndOnlyOnce) {
  handOver(kToken);
  VXTimer::init()->vx_TimerFirebase(5.0);
  env.fastForwardBy(milliseconds(4999));
  EXPECT_EQ(receivedCount(), 0u);
  env.fastForwardBy(milliseconds(1));
  awaitLines("Firebase token update Response, ", 1);

  const auto requests = received();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/intf/a/1/fcmtoken");
  EXPECT_EQ(
      requests[0].target.rfind(
          "/intf/a/1/fcmtoken?appkey=app1&sdkversion=4.1.0&Appversion=3.0&userid=u-1&deviceId=", 0),
      0u);
  EXPECT_EQ(json::parse(requests[0].body),
            json({{"user", "u-1"}, {"token", kToken}, {"appkey", "app1"}}));
  EXPECT_EQ(flag(), "TRUE");

  std::vector<std::string> ours;
  for (const auto& line : console.lines()) {
    if (line.rfind("Firebase token update", 0) == 0) ours.push_back(line);
  }
  ASSERT_EQ(ours.size(), 3u);
  EXPECT_EQ(ours[0], "Firebase token update");
  EXPECT_EQ(ours[1], R"(Firebase token update Response, {"success":true})");
  EXPECT_EQ(ours[2].rfind("Firebase token update param, {", 0), 0u);
  EXPECT_EQ(ours[2].find(kToken), std::string::npos) << "the whole token is not for the console";

  // Sent: later timers find the flag and do nothing.
  console.clear();
  VXTimer::init()->vx_TimerFirebase(5.0);
  env.fastForwardBy(seconds(5));
  EXPECT_EQ(receivedCount(), 1u);
  EXPECT_TRUE(console.lines().empty());
}

TEST_F(VXTimerFirebaseTest, NoStoredTokenSendsAndPrintsNothing) {
  setUserDefault(VX_Constant::kIS_FIR_TOKEN_UPDATE, "FALSE");
  VXTimer::init()->vx_TimerFirebase(5.0);
  env.fastForwardBy(seconds(10));
  EXPECT_EQ(receivedCount(), 0u);
  EXPECT_TRUE(console.lines().empty());
}

TEST_F(VXTimerFirebaseTest, OnlyABooleanTrueMarksTheTokenSentAndOnlyFailuresRunTheRetryStep) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    std::string flag;
    bool retried;
    std::string delay;  // stored after the answer
  };
  const Case cases[] = {
      {"confirmed", {200, R"({"success": true})"}, "TRUE", false, ""},
      {"refused", {200, R"({"success": false})"}, "FALSE", true, "4"},
      {"refused under an error status", {500, R"({"success": false})"}, "FALSE", true, "4"},
      {"success as text", {200, R"({"success": "true"})"}, "FALSE", false, "2"},
      {"no success", {200, R"({})"}, "FALSE", false, "2"},
      {"no answer", {204, ""}, "FALSE", true, "4"},
      {"not JSON", {200, "oops", "text/plain"}, "FALSE", true, "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handOver(kToken);
    // A first delay of 2 s: a failure doubles it and tries again after 4 s.
    setUserDefault(VX_Constant::kINTERVAL_FCM_TOKEN, "2");
    uploadCollector().reply(c.reply);
    const std::size_t before = receivedCount();
    update();
    EXPECT_EQ(flag(), c.flag);
    EXPECT_EQ(getUserDefault(VX_Constant::kINTERVAL_FCM_TOKEN), c.delay);

    uploadCollector().reply({200, R"({"success": true})"});
    env.fastForwardBy(milliseconds(3999));
    EXPECT_EQ(receivedCount(), before + 1);
    env.fastForwardBy(milliseconds(1));
    if (c.retried) {
      ASSERT_TRUE(env.runUntil([&] { return flag() == "TRUE"; }));
      EXPECT_EQ(receivedCount(), before + 2);
    } else {
      EXPECT_EQ(receivedCount(), before + 1);
    }
    EXPECT_FALSE(env.hasPendingWork());
  }
}

TEST_F(VXTimerFirebaseTest, ADeeplyNestedAnswerIsPrintedCutAndStillConfirms) {
  for (const std::size_t depth : {std::size_t{100'000}, std::size_t{1'000'000}}) {
    SCOPED_TRACE(depth);
    handOver(kToken);
    uploadCollector().reply(
        {200, R"({"nested": )" + nestedArrays(depth) + R"(, "success": true})"});
    console.clear();
    update();
    EXPECT_TRUE(console.contains("Firebase token update Response, {\"nested\":" +
                                 nestedArrays(BoundedJsonPrinter::kMaxDepth - 1, "[...]") +
                                 ",\"success\":true}"));
    EXPECT_EQ(flag(), "TRUE");
  }
}

TEST_F(VXTimerFirebaseTest,
       WithoutAStoredDelayOrWithADamagedOneAFailureIsRetriedAfterThirtySeconds) {
  for (const char* stored : {"", "soon", "-3", "0", "nan", "inf"}) {
    SCOPED_TRACE(stored);
    handOver(kToken);
    setUserDefault(VX_Constant::kINTERVAL_FCM_TOKEN, stored);
    uploadCollector().reply({200, R"({"success": false})"});
    update();
    EXPECT_EQ(getUserDefault(VX_Constant::kINTERVAL_FCM_TOKEN), "30");

    uploadCollector().reply({200, R"({"success": true})"});
    const std::size_t before = receivedCount();
    env.fastForwardBy(milliseconds(29999));
    EXPECT_EQ(receivedCount(), before);
    env.fastForwardBy(milliseconds(1));
    ASSERT_TRUE(env.runUntil([&] { return flag() == "TRUE"; }));
    EXPECT_EQ(receivedCount(), before + 1);
    EXPECT_EQ(getUserDefault(VX_Constant::kINTERVAL_FCM_TOKEN), "")
        << "a confirmation ends the sequence";
    EXPECT_FALSE(env.hasPendingWork());
  }
}

// A collector that keeps failing gets the token again and again, ever less often, but at least
// once an hour, until it confirms; then nothing more goes out.
TEST_F(VXTimerFirebaseTest, FailedUpdatesAreRetriedWithDoublingDelaysOfAtMostAnHour) {
  handOver(kToken);
  uploadCollector().reply({200, R"({"success": false})"});
  update();
  std::size_t answers = 1;
  for (const int gap : {30, 60, 120, 240, 480, 960, 1920, 3600, 3600}) {
    SCOPED_TRACE(gap);
    env.fastForwardBy(seconds(gap) - milliseconds(1));
    EXPECT_EQ(receivedCount(), answers);
    env.fastForwardBy(milliseconds(1));
    awaitLines("Firebase token update Response, ", ++answers);
    EXPECT_EQ(receivedCount(), answers);
  }
  EXPECT_EQ(getUserDefault(VX_Constant::kINTERVAL_FCM_TOKEN), "3600");

  uploadCollector().reply({200, R"({"success": true})"});
  env.fastForwardBy(seconds(3600));
  ASSERT_TRUE(env.runUntil([&] { return flag() == "TRUE"; }));
  EXPECT_FALSE(env.hasPendingWork());
  env.fastForwardBy(seconds(4 * 3600));
  EXPECT_EQ(receivedCount(), answers + 1);
}

TEST_F(VXTimerFirebaseTest, TheRetryDelayStopsGrowingAtAnHour) {
  handOver(kToken);
  setUserDefault(VX_Constant::kINTERVAL_FCM_TOKEN, "1e300");
  uploadCollector().reply({200, R"({"success": false})"});
  update();
  EXPECT_EQ(getUserDefault(VX_Constant::kINTERVAL_FCM_TOKEN), "3600");
  uploadCollector().reply({200, R"({"success": true})"});
  const std::size_t before = receivedCount();
  env.fastForwardBy(seconds(3600));
  ASSERT_TRUE(env.runUntil([&] { return flag() == "TRUE"; }));
  EXPECT_EQ(receivedCount(), before + 1);
}

// Before registration has stored an app key the address would name no app: nothing goes out,
// nothing is printed, and the token stays unsent for whoever stores the key.
TEST_F(VXTimerFirebaseTest, WithoutAStoredAppKeyTheTokenWaits) {
  removeUserDefault(VX_Constant::kAPP_KEY);
  handOver(kToken);
  VXTimer::init()->vx_TimerFirebase(5.0);
  env.fastForwardBy(seconds(60));
  EXPECT_EQ(reachability.checks(), 0) << "no service call started";
  EXPECT_TRUE(console.lines().empty());
  EXPECT_EQ(flag(), "FALSE");
  EXPECT_FALSE(env.hasPendingWork());
}

// With the network down the unreachable callback and the failed answer report one failure: one
// retry, not two that would each fan out again.
TEST_F(VXTimerFirebaseTest, AnUnreachableNetworkThatThenFailsRetriesOnce) {
  handOver(kToken);
  setUserDefault(VX_Constant::kINTERVAL_FCM_TOKEN, "1");
  reachability.setReachable(false);
  uploadCollector().reply({200, R"({"success": false})"});
  update();
  EXPECT_EQ(getUserDefault(VX_Constant::kINTERVAL_FCM_TOKEN), "2");
  EXPECT_EQ(receivedCount(), 1u);

  reachability.setReachable(true);
  uploadCollector().reply({200, R"({"success": true})"});
  env.fastForwardBy(seconds(2));
  ASSERT_TRUE(env.runUntil([&] { return flag() == "TRUE"; }));
  env.fastForwardBy(seconds(60));
  EXPECT_EQ(receivedCount(), 2u);
}

// The host hands over a new token while the old one's update is unanswered: the old confirmation
// must not mark the new token sent, and the new token's own timer sends it.
TEST_F(VXTimerFirebaseTest, AConfirmationOfAnOlderTokenLeavesTheNewOneUnsent) {
  handOver("token-one");
  // The request goes out now; its answer can't be handled before the test runs the main queue.
  VXTimer::init()->vx_ActionFirebaseTimer();
  handOver("token-two");
  VXTimer::init()->vx_TimerFirebase(5.0);
  awaitLines("Firebase token update Response, ", 1);
  EXPECT_EQ(flag(), "FALSE");

  env.fastForwardBy(seconds(5));
  awaitLines("Firebase token update Response, ", 2);
  const auto requests = received();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(json::parse(requests[1].body)["token"], "token-two");
  EXPECT_EQ(flag(), "TRUE");
}

TEST_F(VXTimerFirebaseTest, TheTokenIsReadWhenTheTimerFires) {
  handOver("token-one");
  VXTimer::init()->vx_TimerFirebase(5.0);
  env.fastForwardBy(seconds(1));
  handOver("token-two");
  VXTimer::init()->vx_TimerFirebase(5.0);
  env.fastForwardBy(seconds(4));
  awaitLines("Firebase token update Response, ", 1);
  // The first answer came before the second timer fired: that one sends nothing.
  env.fastForwardBy(seconds(1));
  env.runUntilIdle();
  const auto requests = received();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(json::parse(requests[0].body)["token"], "token-two");
  EXPECT_EQ(flag(), "TRUE");
}

}  // namespace
}  // namespace vexora
