/*
 * Tests VXServiceController's four request methods against either an in-process fake HTTP client
 * or a scripted HTTPS server, with the platform console and reachability replaced for each test.
 * Every call goes through run(), which marks the span of the call, drives the mock main queue
 * until the handler fires and checks that it fired exactly once, after the call had returned and
 * on the test thread. The handler fills an Outcome with the parsed answer and a snapshot of the
 * console, so tests can check that any diagnostic line is printed only after the handler has run.
 */
#include "storage/VXServiceController.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "platform/Platform.hpp"
#include "support/CapturingConsole.hpp"
#include "support/FakeHttpClient.hpp"
#include "support/FakeReachability.hpp"
#include "support/MockTimeEnvironment.hpp"
#include "support/ScriptedHttpsServer.hpp"
#include "support/TestCertificates.hpp"

using nlohmann::json;
using vexora::VXServiceController;
using vexora::platform::Image;
using vexora::platform::Platform;
using vexora::test::CapturingConsole;
using vexora::test::FakeHttpClient;
using vexora::test::FakeReachability;
using vexora::test::MockTimeEnvironment;
using vexora::test::ReceivedRequest;
using vexora::test::ScriptedHttpsServer;
using vexora::test::ScriptedReply;
using vexora::test::TestCertificates;

namespace {

// What one call's handler saw.
struct Outcome {
  // run() requires exactly one handler call, so a value of 2 shows a doubled delivery.
  int calls = 0;
  std::optional<json> answer;
  // Copied from inCall_ at handler time; true means the handler ran synchronously before the
  // request method returned.
  bool ranInsideCall = false;
  bool ranOffTestThread = false;
  std::vector<std::string> linesBefore;  // console lines already printed when it ran
};

class VXServiceControllerTest : public ::testing::Test {
 protected:
  VXServiceControllerTest() { TestCertificates::shared(); }

  // A handler that records into `outcome`; `inCall` is true while the call has not returned.
  VXServiceController::Handler recorder(Outcome& outcome) {
    // Taken when recorder() is called, which run() does on the test thread, so the handler can
    // tell whether it was invoked from another thread.
    const auto testThread = std::this_thread::get_id();
    // The handler holds a reference to outcome, so the Outcome must outlive every invocation;
    // run() keeps it alive until the queue is idle.
    return [this, &outcome, testThread](std::optional<json> answer) {
      ++outcome.calls;
      outcome.answer = std::move(answer);
      outcome.ranInsideCall = inCall_;
      outcome.ranOffTestThread = std::this_thread::get_id() != testThread;
      // A snapshot of the console at handler time; tests expect it empty, which proves the
      // controller prints only after handing over the answer.
      outcome.linesBefore = console.lines();
    };
  }

  // Makes one call through `call` and runs the main queue until its handler has run.
  Outcome run(const std::function<void(VXServiceController::Handler)>& call) {
    Outcome outcome;
    // Set before and cleared after the call so that a handler invoked synchronously inside it
    // records ranInsideCall as true.
    inCall_ = true;
    call(recorder(outcome));
    inCall_ = false;
    // runUntil returns false when the predicate never held, meaning the handler was never called.
    EXPECT_TRUE(env.runUntil([&] { return outcome.calls > 0; }));
    // Draining the queue after the first call lets a second, unwanted handler call show up before
    // the count is checked, and lets any printing queued after the handler reach the console.
    env.runUntilIdle();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.ranInsideCall);
    EXPECT_FALSE(outcome.ranOffTestThread);
    return outcome;
  }

  // Shortcut for the JSON post; the unreachable callback defaults to a no-op for tests that don't
  // watch it.
  Outcome postJson(
      const json& parameters, const std::string& url,
      const VXServiceController::UnReachable& unReachable = [] {}) {
    return run([&](VXServiceController::Handler handler) {
      VXServiceController::instance()->hitPostServiceJsonForm(parameters, url, unReachable,
                                                              std::move(handler));
    });
  }

  MockTimeEnvironment env;
  CapturingConsole console;
  // Starts reachable; individual tests switch it off to exercise the unreachable callback.
  FakeReachability reachability{true};
  // Declared after console and reachability, so the fakes exist before the override installs them
  // and are destroyed only after it is removed.
  Platform::ScopedOverride scope{{.console = &console, .reachability = &reachability}};

 private:
  bool inCall_ = false;
};

// The controller's own part, against the fake client: what it asks for and what it makes of the
// answers.
class VXServiceControllerAnswerTest : public VXServiceControllerTest {
 protected:
  static std::string url(const std::string& pathAndQuery) {
    // Every fake-client request targets the same host, so only the path and query vary between
    // tests.
    return "https://app.collector.localhost" + pathAndQuery;
  }

  FakeHttpClient server;
  // Declared after server so the fake client exists before the override points the controller at
  // it.
  Platform::ScopedOverride clientScope{{.httpClient = &server}};
};

TEST_F(VXServiceControllerAnswerTest, AnswerRules) {
  struct Case {
    std::string name;
    ScriptedReply reply;
    std::optional<json> answer;
    bool printed;
  };
  // Only a JSON object reaches the handler, even under status 500; 204 and 205 give nothing even
  // with a body; other JSON values give nothing silently, while an empty body or an HTML page
  // gives nothing plus one console line.
  const std::vector<Case> cases = {
      {"object under an error status",
       {500, R"({"success": false})"},
       json{{"success", false}},
       false},
      {"object",
       {200, R"({"success": true, "userId": 7})"},
       json{{"success", true}, {"userId", 7}},
       false},
      {"204 with a body", {204, R"({"success": true})"}, std::nullopt, false},
      {"205 with a body", {205, R"({"success": true})"}, std::nullopt, false},
      {"empty 200", {200, ""}, std::nullopt, true},
      {"HTML page",
       {200, "<html><body>Bad gateway</body></html>", "text/html"},
       std::nullopt,
       true},
      {"array", {200, "[1, 2]"}, std::nullopt, false},
      {"lone text", {200, R"("text")"}, std::nullopt, false},
      {"true", {200, "true"}, std::nullopt, false},
      {"null", {200, "null"}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case so the line count below covers this case only.
    console.clear();
    server.reply(c.reply);
    Outcome outcome = postJson(json{{"k", "v"}}, url("/intf/a/1/new?appkey=app"));
    EXPECT_EQ(outcome.answer, c.answer);
    EXPECT_TRUE(outcome.linesBefore.empty()) << "printed before the handler ran";
    auto lines = console.lines();
    // ASSERT rather than EXPECT so lines[0] is never read from an empty vector.
    ASSERT_EQ(lines.size(), c.printed ? 1u : 0u);
    if (c.printed) {
      EXPECT_FALSE(lines[0].empty());
    }
  }
}

TEST_F(VXServiceControllerAnswerTest, JsonRequestCarriesPrettyPlainBodyAndItsHeaderFields) {
  // A nested object, a mixed array, non-ASCII text and escaped quotes, to check that the body
  // parses back to exactly these parameters.
  const json parameters = {{"time", {{"date", "2024-01-02"}}},
                           {"events", json::array({1, "two"})},
                           {"text", "é \"quoted\""}};
  // The +, / and = in the query must reach the server unchanged, as the target check below
  // requires.
  postJson(parameters, url("/intf/a/1/log?appkey=app&deviceId=ab+/cd=="));
  ASSERT_EQ(server.requestCount(), 1u);
  ReceivedRequest got = server.requests()[0];
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.target, "/intf/a/1/log?appkey=app&deviceId=ab+/cd==");
  EXPECT_EQ(got.header("Content-Type"), "application/json");
  // The header value is expected verbatim, even though the body is sent as plain JSON.
  EXPECT_EQ(got.header("Content-Encoding"), "gzip deafult");
  EXPECT_EQ(json::parse(got.body), parameters);  // plain, not compressed
  // A newline followed by a two-space indent and a quote is what indented dumping produces for the
  // first key.
  EXPECT_NE(got.body.find("\n  \""), std::string::npos) << "not pretty-printed: " << got.body;
}

TEST_F(VXServiceControllerAnswerTest, UnreachableCallbackRunsFirstAndTheRequestIsStillSent) {
  server.reply({200, R"({"success": true})"});
  int unreachableCalls = 0;
  std::thread::id unreachableThread;
  // With the network reported down, the callback must run synchronously on the test thread, yet
  // the request is still sent and answered.
  reachability.setReachable(false);
  Outcome outcome = run([&](VXServiceController::Handler handler) {
    VXServiceController::instance()->hitPostServiceJsonForm(
        json::object(), url("/"),
        [&] {
          ++unreachableCalls;
          unreachableThread = std::this_thread::get_id();
        },
        std::move(handler));
    // Checked inside the call lambda, that is before run() drives the queue, so a deferred
    // callback would fail here.
    EXPECT_EQ(unreachableCalls, 1) << "not run before the call returned";
  });
  EXPECT_EQ(unreachableThread, std::this_thread::get_id());
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(outcome.answer, json({{"success", true}}));

  reachability.setReachable(true);
  postJson(json::object(), url("/"), [&] { ++unreachableCalls; });
  EXPECT_EQ(unreachableCalls, 1);
  EXPECT_EQ(server.requestCount(), 2u);
}

// Failed exchanges reach the handler as nothing, then the transport's words are printed.
TEST_F(VXServiceControllerTest, FailedExchangesEndWithNothingAndTheDescription) {
  ScriptedHttpsServer trusted;
  TestCertificates strangers;
  // Uses a separately generated certificate set that the controller's client is not configured to
  // accept.
  ScriptedHttpsServer untrusted(strangers.serverCertFile(), strangers.serverKeyFile());
  struct Case {
    std::string name;
    std::string url;
    std::string printedPart;
  };
  // Both exchanges fail before any request counts as received, and each failure is reported by a
  // printed line holding the transport's text.
  const std::vector<Case> cases = {
      {"space in the address", trusted.url("/intf/a/1/new?appkey=my app&sdkversion=4.1.0"),
       "Bad query"},
      {"untrusted certificate", untrusted.url("/intf/a/1/new?appkey=app"),
       "SSL certificate problem"},
  };
  // The unreachable callback still runs once per call, and failure does not stop the handler from
  // running exactly once.
  reachability.setReachable(false);  // also: off-line and failing, the handler still runs once
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    console.clear();
    int unreachableCalls = 0;
    Outcome outcome = postJson(json::object(), c.url, [&] { ++unreachableCalls; });
    EXPECT_EQ(unreachableCalls, 1);
    EXPECT_FALSE(outcome.answer);
    EXPECT_TRUE(outcome.linesBefore.empty());
    auto lines = console.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.printedPart), std::string::npos) << lines[0];
  }
  EXPECT_EQ(trusted.requestCount(), 0u);
  EXPECT_EQ(untrusted.requestCount(), 0u);
}

TEST_F(VXServiceControllerTest, FormPostEncodesParametersWithoutHeaderFieldsOfItsOwn) {
  ScriptedHttpsServer server;
  server.reply({200, R"({"ok": 1})"});
  reachability.setReachable(false);
  int unreachableCalls = 0;
  // A string that needs escaping, a number, a boolean, a null, a nested object and an array,
  // covering every kind the form encoder handles.
  const json parameters = {
      {"a", "x y&z"},           {"n", 5},        {"b", true}, {"none", nullptr},
      {"nested", {{"k", "v"}}}, {"list", {1, 2}}};
  Outcome outcome = run([&](VXServiceController::Handler handler) {
    VXServiceController::instance()->hitPostService(
        parameters, server.url("/form"), [&] { ++unreachableCalls; }, std::move(handler));
  });
  EXPECT_EQ(unreachableCalls, 1);
  EXPECT_EQ(outcome.answer, json({{"ok", 1}}));
  ReceivedRequest got = server.requests().at(0);
  EXPECT_EQ(got.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
  EXPECT_FALSE(got.hasHeader("Content-Encoding"));
  // Keys come out in sorted order, a space becomes %20, null becomes an empty value, arrays repeat
  // as list[] and nested objects become nested[k], with the brackets percent-encoded.
  EXPECT_EQ(got.body, "a=x%20y%26z&b=true&list%5B%5D=1&list%5B%5D=2&n=5&nested%5Bk%5D=v&none=");
}

// Reads only the JPEG header from memory to get width and height, without decoding any pixels.
std::pair<int, int> jpegSize(const std::string& data) {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  jpeg_read_header(&info, TRUE);
  std::pair<int, int> size{static_cast<int>(info.image_width), static_cast<int>(info.image_height)};
  jpeg_destroy_decompress(&info);
  return size;
}

TEST_F(VXServiceControllerAnswerTest, MultipartCallsSendTextPartsAndTheImageAsJpeg) {
  // Multipart calls never consult reachability: the callback count and the reachability check
  // count both stay at zero.
  reachability.setReachable(false);
  int unreachableCalls = 0;
  const std::map<std::string, std::string> parameters = {{"appendURL", "extra"}, {"name", "ü"}};
  // 4×3 pixels at 4 bytes each is 48 bytes; the broken image has only 5, too few for its size, so
  // its request carries no image part.
  Image image{4, 3, std::vector<std::uint8_t>(4 * 3 * 4, 200)};
  Image broken{4, 3, std::vector<std::uint8_t>(5, 0)};

  run([&](VXServiceController::Handler handler) {
    VXServiceController::instance()->hitMultipartForImage(
        parameters, image, url("/a"), [&] { ++unreachableCalls; }, std::move(handler));
  });
  run([&](VXServiceController::Handler handler) {
    VXServiceController::instance()->hitMultipartForImage(
        parameters, broken, url("/b"), [&] { ++unreachableCalls; }, std::move(handler));
  });
  run([&](VXServiceController::Handler handler) {
    VXServiceController::instance()->hitMultipartOnlyParam(
        parameters, url("/c"), [&] { ++unreachableCalls; }, std::move(handler));
  });
  EXPECT_EQ(unreachableCalls, 0);
  EXPECT_EQ(reachability.checks(), 0);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  auto names = [](const ReceivedRequest& r) {
    std::multiset<std::string> n;
    for (const auto& p : r.parts) n.insert(p.name);
    return n;
  };
  // The image calls drop appendURL from the text parts, while the parameter-only call sends it
  // like any other field.
  EXPECT_EQ(names(requests[0]), (std::multiset<std::string>{"image", "name"}));
  EXPECT_EQ(names(requests[1]), (std::multiset<std::string>{"name"}));
  EXPECT_EQ(names(requests[2]), (std::multiset<std::string>{"appendURL", "name"}));
  for (const auto& part : requests[0].parts) {
    if (part.name == "name") {
      EXPECT_EQ(part.content, "ü");
    }
    if (part.name != "image") continue;
    // The part is labelled as PNG, but its content must begin with the JPEG start-of-image marker
    // and decode to the original 4×3 size.
    EXPECT_EQ(part.fileName, "file.png");
    EXPECT_EQ(part.contentType, "image/png");
    ASSERT_GE(part.content.size(), 2u);
    EXPECT_EQ(part.content.substr(0, 2), "\xff\xd8");
    EXPECT_EQ(jpegSize(part.content), std::make_pair(4, 3));
  }
}

}  // namespace
