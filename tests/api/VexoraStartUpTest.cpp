// Start-up (`Vexora::config`) and the push-token hand-off against a fake collector client, in
// virtual time: what each configuration answer decides, which timers start and when.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/BoundedJsonPrinter.hpp"
#include "core/StoredSettings.hpp"
#include "core/VX_Constant.hpp"
#include "platform/Platform.hpp"
#include "storage/VXOfflineStorage.hpp"
#include "support/CapturingConsole.hpp"
#include "support/ChildProcess.hpp"
#include "support/FakeBundle.hpp"
#include "support/FakeHttpClient.hpp"
#include "support/FakeLocationManagerFactory.hpp"
#include "support/FakeReachability.hpp"
#include "support/FakeWebViewFactory.hpp"
#include "support/MockTimeEnvironment.hpp"
#include "support/ScopedAppHome.hpp"
#include "support/TempHome.hpp"
#include "support/TemporaryStore.hpp"
#include "vexora/Vexora.hpp"

namespace vexora {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::ReceivedRequest;
using test::ScriptedReply;

constexpr const char* kConfigPath = "/intf/a/1/new";
constexpr const char* kBatchPath = "/intf/a/1/log";
constexpr const char* kTokenPath = "/intf/a/1/fcmtoken";
constexpr const char* kBatchAnswerLine = "Response from event hit api";
constexpr const char* kKey = "startkey";
constexpr const char* kRetryDelay = "vx_requestTimeNew";

std::string nestedArrays(std::size_t depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// What one run of the host installs. The settings outlive it, in the fixture's home.
struct Launch {
  test::MockTimeEnvironment env;
  test::TemporaryStore store;
  test::FakeBundle bundle{
      json{{"CFBundleShortVersionString", "2.0"}, {"CFBundleIdentifier", "com.example.start"}}};
  test::CapturingConsole console;
  test::FakeWebViewFactory webView;
  test::FakeLocationManagerFactory location;
  test::FakeReachability reachability{true};
  platform::Platform::ScopedOverride scope{{.bundle = &bundle,
                                            .console = &console,
                                            .webView = &webView,
                                            .location = &location,
                                            .reachability = &reachability}};
};

class VexoraStartUpTest : public ::testing::Test {
 protected:
  VexoraStartUpTest() {
    relaunch();
    answerConfigurationWith({200, R"({"success": false})"});
  }
  ~VexoraStartUpTest() override {
    launch_.reset();
    Vexora::setAllowLocationUpdate(true);
  }

  // The host process ends and starts again: its timers and queued work go, the settings stay.
  // Location capture is off and a user agent stored unless a test says otherwise.
  void relaunch() {
    if (launch_) {
      launch_.reset();
      home_.reopenUserDefaults();
    }
    launch_.emplace();
    Vexora::setAllowLocationUpdate(false);
    setUserDefault(VX_Constant::kUSER_AGENT, "TestAgent/1.0");
  }

  test::MockTimeEnvironment& env() { return launch_->env; }
  test::FakeHttpClient& collector() { return collector_; }
  Launch& launch() { return *launch_; }

  // Configuration requests get `reply`; batches are refused (their records stay), push tokens
  // confirmed.
  void answerConfigurationWith(const ScriptedReply& reply) {
    collector_.setScript([reply](const ReceivedRequest& request) {
      if (request.path == kConfigPath) return reply;
      if (request.path == kBatchPath) return ScriptedReply{200, R"({"success": false})"};
      return ScriptedReply{200, R"({"success": true})"};
    });
  }

  // Requests to `path` during this test, in arrival order.
  std::vector<ReceivedRequest> sent(const std::string& path) const {
    std::vector<ReceivedRequest> matching;
    for (const auto& request : collector_.requests()) {
      if (request.path == path) matching.push_back(request);
    }
    return matching;
  }
  std::size_t sentCount(const std::string& path) const { return sent(path).size(); }
  // Service calls started in this launch: each checks reachability as it starts, on the thread
  // that makes it, so the count tells when a timer fired without waiting on the network.
  int callsStarted() { return launch().reachability.checks(); }

  bool awaitSetting(std::string_view key, const std::string& value) {
    return env().runUntil([&] { return getUserDefault(key) == value; });
  }

  // Exactly one service call starts `delay` from now, none before. Its failure is fatal only to
  // the helper: wrap it in ASSERT_NO_FATAL_FAILURE where the test cannot go on without the call.
  void expectOneCallAfter(std::chrono::milliseconds delay, const std::string& what) {
    const int calls = callsStarted();
    env().fastForwardBy(delay - 1ms);
    EXPECT_EQ(callsStarted(), calls) << what << ": no call 1 ms before";
    env().fastForwardBy(1ms);
    ASSERT_EQ(callsStarted(), calls + 1) << what << ": one call on time";
  }

  // The upload timer's first tick comes exactly 30 s from now; its batch is answered before
  // this returns.
  void expectUploadTimerFromNow() {
    VXOfflineStorage::vx_SaveEvent({{"name", "open"},
                                    {"date", "2026-03-02"},
                                    {"time", "10:00:00"},
                                    {"duration", "0"},
                                    {"params", json::array()},
                                    {"countEvent", "1"}});
    const std::size_t batches = sentCount(kBatchPath);
    ASSERT_NO_FATAL_FAILURE(expectOneCallAfter(30s, "a batch at 30 s"));
    EXPECT_TRUE(env().runUntil([&] { return launch().console.count(kBatchAnswerLine) == 1; }));
    EXPECT_EQ(sentCount(kBatchPath), batches + 1) << "one batch at 30 s";
  }

 private:
  test::ScopedAppHome home_;
  // Outlives the launches, so that requests of every launch count.
  test::FakeHttpClient collector_;
  platform::Platform::ScopedOverride collectorScope_{{.httpClient = &collector_}};
  std::optional<Launch> launch_;
};

// One first launch per answer: what is stored, and which timer (upload or retry) starts.
TEST_F(VexoraStartUpTest, EachAnswerDecidesRegistrationRetryOrNothing) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    std::optional<std::string> userId;  // stored on registration; none: not registered
    std::string retryDelay;             // stored after the answer
  };
  const std::string deepId = nestedArrays(100'000);
  const Case cases[] = {
      {"number", {200, R"({"success": true, "userId": 42})"}, "42", ""},
      {"text", {200, R"({"success": true, "userId": "abc-1"})"}, "abc-1", ""},
      {"text with a quote", {200, R"({"success": true, "userId": "a\"b"})"}, "a\"b", ""},
      {"largest unsigned",
       {200, R"({"success": true, "userId": 18446744073709551615})"},
       "18446744073709551615",
       ""},
      {"smallest signed",
       {200, R"({"success": true, "userId": -9223372036854775808})"},
       "-9223372036854775808",
       ""},
      // Beyond 64 bits every digit stays: a rounded id would name another user.
      {"one beyond 64 bits",
       {200, R"({"success": true, "userId": 18446744073709551617})"},
       "18446744073709551617",
       ""},
      {"far beyond 64 bits",
       {200, R"({"success": true, "userId": 123456789012345678901234567890})"},
       "123456789012345678901234567890",
       ""},
      {"negative beyond 64 bits",
       {200, R"({"success": true, "userId": -9223372036854775809})"},
       "-9223372036854775809",
       ""},
      {"1e300", {200, R"({"success": true, "userId": 1e300})"}, "1" + std::string(300, '0'), ""},
      {"integral fraction", {200, R"({"success": true, "userId": 42.0})"}, "42", ""},
      {"fraction", {200, R"({"success": true, "userId": 4.25e-3})"}, "0.00425", ""},
      {"Boolean", {200, R"({"success": true, "userId": true})"}, "true", ""},
      {"object", {200, R"({"success": true, "userId": {"a": [1, "x"]}})"}, R"({"a":[1,"x"]})", ""},
      {"deeply nested",
       {200, R"({"success": true, "userId": )" + deepId + "}"},
       nestedArrays(BoundedJsonPrinter::kMaxDepth, "[...]"),
       ""},
      {"no userId", {200, R"({"success": true})"}, std::nullopt, ""},
      {"null userId", {200, R"({"success": true, "userId": null})"}, std::nullopt, ""},
      {"empty userId", {200, R"({"success": true, "userId": ""})"}, std::nullopt, ""},
      {"success as text", {200, R"({"success": "true", "userId": 42})"}, std::nullopt, ""},
      {"success null", {200, R"({"success": null, "userId": 42})"}, std::nullopt, ""},
      {"no success", {200, R"({"userId": 42})"}, std::nullopt, ""},
      {"refused", {200, R"({"success": false, "userId": 42})"}, std::nullopt, "20"},
      {"refused with an error status", {500, R"({"success": false})"}, std::nullopt, "20"},
      {"no answer: HTML error", {500, "<html>error</html>", "text/html"}, std::nullopt, ""},
      {"no answer: no content", {204, ""}, std::nullopt, ""},
      {"no answer: a list", {200, "[1]"}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    relaunch();
    for (const std::string_view key :
         {VX_Constant::kVX_USER_ID, VX_Constant::kAPP_KEY, std::string_view(kRetryDelay),
          std::string_view("time"), std::string_view("date"), std::string_view("time_e")}) {
      removeUserDefault(key);
    }
    answerConfigurationWith(c.reply);
    const std::size_t requests = sentCount(kConfigPath);
    const std::size_t batches = sentCount(kBatchPath);

    Vexora::config(kKey);
    ASSERT_TRUE(awaitSetting(VX_Constant::kAPP_KEY, kKey))
        << "the app key is stored whatever the answer";
    const auto configs = sent(kConfigPath);
    ASSERT_EQ(configs.size(), requests + 1);
    EXPECT_EQ(getUserDefault(VX_Constant::kVX_USER_ID), c.userId.value_or(""));
    EXPECT_EQ(getUserDefault(kRetryDelay), c.retryDelay);

    if (c.userId) {
      // The time record stored is the one that was sent.
      const json sentTime = json::parse(configs.back().body).at("time");
      for (const char* key : {"time", "date", "time_e"}) {
        EXPECT_EQ(getUserDefault(key), sentTime.at(key).get<std::string>()) << key;
      }
      expectUploadTimerFromNow();
      EXPECT_EQ(sentCount(kConfigPath), requests + 1);
      // The batch goes out under the stored id, in its record and in its address.
      const ReceivedRequest batch = sent(kBatchPath).back();
      EXPECT_EQ(json::parse(batch.body).at("user").at("id"), *c.userId);
      if (c.userId->find_first_not_of("-0123456789") == std::string::npos) {
        EXPECT_NE(batch.target.find("&userid=" + *c.userId + "&"), std::string::npos)
            << batch.target;
      }
    } else if (!c.retryDelay.empty()) {
      expectOneCallAfter(20s, "the retry at 20 s");
      ASSERT_TRUE(awaitSetting(kRetryDelay, "40")) << "the retry's own answer";
      EXPECT_EQ(sentCount(kConfigPath), requests + 2);
    } else {
      for (const char* key : {"time", "date", "time_e"}) EXPECT_EQ(getUserDefault(key), "") << key;
      EXPECT_FALSE(env().hasPendingWork()) << "no timer and no retry";
      const int calls = callsStarted();
      env().fastForwardBy(300s);
      EXPECT_EQ(callsStarted(), calls);
      EXPECT_EQ(sentCount(kConfigPath), requests + 1);
      EXPECT_EQ(sentCount(kBatchPath), batches);
    }
  }
}

TEST_F(VexoraStartUpTest, RetryDelayGrowsByTwentySecondsAcrossRelaunchesUntilASuccess) {
  Vexora::config(kKey);
  ASSERT_TRUE(awaitSetting(kRetryDelay, "20"));
  for (const int delay : {20, 40}) {
    const std::size_t requests = sentCount(kConfigPath);
    expectOneCallAfter(std::chrono::seconds(delay), "the retry at " + std::to_string(delay) + " s");
    ASSERT_TRUE(awaitSetting(kRetryDelay, std::to_string(delay + 20)));
    EXPECT_EQ(sentCount(kConfigPath), requests + 1) << delay;
  }
  // The retries ask again with the stored app key.
  for (const auto& request : sent(kConfigPath))
    EXPECT_TRUE(request.target.starts_with(std::string(kConfigPath) + "?appkey=startkey&"));

  // The delay is stored, so the next launch's refusal waits 20 s longer still.
  relaunch();
  Vexora::config(kKey);
  ASSERT_TRUE(awaitSetting(kRetryDelay, "80"));
  answerConfigurationWith({200, R"({"success": true, "userId": 7})"});
  expectOneCallAfter(80s, "the retry at 80 s");
  ASSERT_TRUE(awaitSetting(VX_Constant::kVX_USER_ID, "7"));
  EXPECT_EQ(getUserDefault(kRetryDelay), "") << "a success resets the delay";
}

TEST_F(VexoraStartUpTest, TwoCallsSendTwoRequestsAndTwoRefusalsScheduleTwoRetries) {
  Vexora::config(kKey);
  Vexora::config(kKey);
  ASSERT_TRUE(awaitSetting(kRetryDelay, "40"));
  EXPECT_EQ(sentCount(kConfigPath), 2u);
  // Retries at 20 s and at 40 s; the first retry's own refusal waits 60 s more.
  const int calls = callsStarted();
  expectOneCallAfter(20s, "the first retry at 20 s");
  ASSERT_TRUE(awaitSetting(kRetryDelay, "60"));
  EXPECT_EQ(sentCount(kConfigPath), 3u);
  EXPECT_EQ(callsStarted(), calls + 1) << "nothing else started meanwhile";
  expectOneCallAfter(20s, "the second retry 20 s later");
  ASSERT_TRUE(awaitSetting(kRetryDelay, "80"));
  EXPECT_EQ(sentCount(kConfigPath), 4u);
}

TEST_F(VexoraStartUpTest, ALaunchWithAStoredUserIdOnlyStartsTheUploadTimer) {
  setUserDefault(VX_Constant::kVX_USER_ID, "u-9");
  setUserDefault(VX_Constant::kAPP_KEY, "firstkey");
  Vexora::config("otherkey");
  env().runUntilIdle();
  EXPECT_EQ(getUserDefault(VX_Constant::kAPP_KEY), "firstkey") << "the key given is not used";
  ASSERT_NO_FATAL_FAILURE(expectUploadTimerFromNow());
  EXPECT_EQ(sentCount(kConfigPath), 0u);
  const auto batches = sent(kBatchPath);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_TRUE(batches[0].target.starts_with(std::string(kBatchPath) + "?appkey=firstkey&"))
      << batches[0].target;
  // It repeats.
  const int calls = callsStarted();
  env().fastForwardBy(30s);
  EXPECT_EQ(callsStarted(), calls + 1);
  EXPECT_TRUE(env().runUntil([&] { return launch().console.count(kBatchAnswerLine) == 2; }));
  EXPECT_EQ(sentCount(kBatchPath), 2u);
}

// The guards in front of location capture and the user-agent capture.
TEST_F(VexoraStartUpTest, LocationAndUserAgentCapturesStartOnlyWhenCalledFor) {
  struct Case {
    const char* name;
    bool allowLocation;
    std::string storedAgent;
    std::size_t locationObjects;
    int captures;
  };
  const Case cases[] = {
      {"location off, agent stored", false, "StoredAgent/1", 0, 0},
      {"location on", true, "StoredAgent/1", 1, 0},
      {"no agent stored", false, "", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    relaunch();
    setUserDefault(VX_Constant::kVX_USER_ID, "u-9");  // registered: no request needed
    Vexora::setAllowLocationUpdate(c.allowLocation);
    setUserDefault(VX_Constant::kUSER_AGENT, c.storedAgent);
    launch().webView.setResult("CapturedAgent/2");
    Vexora::config(kKey);
    env().runUntilIdle();
    EXPECT_EQ(launch().location.managers().size(), c.locationObjects);
    // The test bundle declares no usage description, so a location object prints its error.
    EXPECT_EQ(launch().console.count("Error 10002"), c.locationObjects);
    if (c.locationObjects == 0) {
      EXPECT_TRUE(launch().console.lines().empty());
    }
    EXPECT_EQ(launch().webView.viewsMade(), c.captures);
    EXPECT_EQ(getUserDefault(VX_Constant::kUSER_AGENT),
              c.captures ? "CapturedAgent/2" : c.storedAgent);
  }
}

TEST_F(VexoraStartUpTest, UpdateWithANewTokenSendsItFiveSecondsLaterAndTheSameTokenChangesNothing) {
  setUserDefault(VX_Constant::kVX_USER_ID, "u-9");
  setUserDefault(VX_Constant::kAPP_KEY, kKey);
  Vexora::update("token-1");
  EXPECT_EQ(getUserDefault(VX_Constant::kTOKEN_STORED), "token-1");
  EXPECT_EQ(getUserDefault(VX_Constant::kIS_FIR_TOKEN_UPDATE), "FALSE");
  const int calls = callsStarted();
  ASSERT_NO_FATAL_FAILURE(expectOneCallAfter(5s, "the token request at 5 s"));
  ASSERT_TRUE(awaitSetting(VX_Constant::kIS_FIR_TOKEN_UPDATE, "TRUE"));
  const auto tokens = sent(kTokenPath);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(json::parse(tokens[0].body),
            json({{"user", "u-9"}, {"token", "token-1"}, {"appkey", kKey}}));

  Vexora::update("token-1");
  EXPECT_FALSE(env().hasPendingWork()) << "no timer for the same token";
  env().fastForwardBy(60s);
  EXPECT_EQ(callsStarted(), calls + 1);
  EXPECT_EQ(sentCount(kTokenPath), 1u);
  EXPECT_EQ(getUserDefault(VX_Constant::kIS_FIR_TOKEN_UPDATE), "TRUE");
}

// The registration answer comes after the token timer has fired (a slow network, or the
// collector unreachable at first): the token waits for the app key that the answer stores and
// then goes out once, with it and the user id.
TEST_F(VexoraStartUpTest, ATokenHandedOverBeforeTheFirstAnswerGoesOutOnceWithItsAppKey) {
  // The answers wait until released, as on a slow network.
  collector().holdAnswers();
  collector().setScript([](const ReceivedRequest& request) {
    if (request.path == kConfigPath)
      return ScriptedReply{200, R"({"success": true, "userId": "u-5"})"};
    if (request.path == kBatchPath) return ScriptedReply{200, R"({"success": false})"};
    return ScriptedReply{200, R"({"success": true})"};
  });

  Vexora::config(kKey);
  Vexora::update("token-1");
  env().fastForwardBy(60s);
  EXPECT_EQ(callsStarted(), 1) << "only the registration: the token waits for an app key";
  EXPECT_EQ(launch().console.count("Firebase token update"), 0u);
  EXPECT_EQ(getUserDefault(VX_Constant::kIS_FIR_TOKEN_UPDATE), "FALSE");

  collector().releaseAnswers();
  ASSERT_TRUE(awaitSetting(VX_Constant::kIS_FIR_TOKEN_UPDATE, "TRUE"));
  env().fastForwardBy(300s);
  const auto tokens = sent(kTokenPath);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_TRUE(tokens[0].target.starts_with(std::string(kTokenPath) + "?appkey=startkey&"))
      << tokens[0].target;
  EXPECT_EQ(json::parse(tokens[0].body),
            json({{"user", "u-5"}, {"token", "token-1"}, {"appkey", kKey}}));
}

// A token whose update failed is not lost with the process: the next launch sends it, even
// though the host hands over the same token again; once confirmed, no launch sends it again.
TEST_F(VexoraStartUpTest, AnUnconfirmedTokenGoesOutAtTheNextLaunchAndAConfirmedOneNever) {
  setUserDefault(VX_Constant::kVX_USER_ID, "u-9");
  setUserDefault(VX_Constant::kAPP_KEY, kKey);
  const auto answerTokensWith = [this](bool success) {
    collector().setScript([success](const ReceivedRequest& request) {
      if (request.path == kTokenPath) return ScriptedReply{200, json{{"success", success}}.dump()};
      return ScriptedReply{200, R"({"success": false})"};
    });
  };
  answerTokensWith(false);
  Vexora::config(kKey);
  Vexora::update("token-1");
  ASSERT_NO_FATAL_FAILURE(expectOneCallAfter(5s, "the token at 5 s"));
  ASSERT_TRUE(env().runUntil(
      [&] { return launch().console.count("Firebase token update Response") == 1; }));
  EXPECT_EQ(getUserDefault(VX_Constant::kIS_FIR_TOKEN_UPDATE), "FALSE");

  // The process ends before its retry.
  relaunch();
  answerTokensWith(true);
  Vexora::config(kKey);
  Vexora::update("token-1");
  ASSERT_NO_FATAL_FAILURE(expectOneCallAfter(5s, "the unsent token at 5 s"));
  ASSERT_TRUE(awaitSetting(VX_Constant::kIS_FIR_TOKEN_UPDATE, "TRUE"));
  const auto tokens = sent(kTokenPath);
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(json::parse(tokens[1].body),
            json({{"user", "u-9"}, {"token", "token-1"}, {"appkey", kKey}}));

  relaunch();
  Vexora::config(kKey);
  Vexora::update("token-1");
  env().fastForwardBy(10s);
  EXPECT_EQ(callsStarted(), 0) << "no upload tick yet, and no token";
  EXPECT_EQ(sentCount(kTokenPath), 2u);
}

// On the real run loops: the calls made on the initial thread and on the thread that drives the
// main loop say nothing; the two made on a thread that drives nothing each say that their timers
// never fire, and how to call them instead.
TEST(VexoraTimerThreadTest, ACallOnAThreadThatDrivesNoLoopSaysItsTimersNeverFire) {
  test::TempHome home;
  const auto child = test::runChild(
      {test::helperPath("timers_off_the_main_loop")},
      {{"XDG_DATA_HOME", home.path().string()}, {"VEXORA_CONSOLE", ""}});
  ASSERT_EQ(child.exitCode, 0) << child.output;
  std::vector<std::string> lines;
  std::istringstream out(child.output);
  for (std::string line; std::getline(out, line);) {
    if (line.find("never fire") != std::string::npos) lines.push_back(line);
  }
  const std::string advice =
      ". Call it on the process's initial thread or on the thread that drives VexoraMainLoop.";
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{
          "vexora: Vexora::config was called on a thread that does not drive the main loop; the timers "
          "it starts there never fire (once registered, nothing is uploaded)" +
              advice,
          "vexora: Vexora::update was called on a thread that does not drive the main loop; the timers "
          "it starts there never fire (the push token is not sent)" +
              advice}))
      << child.output;
  EXPECT_TRUE(child.output.ends_with("done\n")) << child.output;
}

}  // namespace
}  // namespace vexora
