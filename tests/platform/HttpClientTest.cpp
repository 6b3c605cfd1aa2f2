/*
 * Tests the platform HTTP client end to end against a local HTTPS server that each test scripts,
 * and also the pure helpers that build the session's Accept-Language, User-Agent and version text.
 * Most tests go through exchange(), which sends on the shared client and then runs the mock main
 * queue until the completion fires. It also checks that the completion runs once, after send() has
 * returned, and on the test thread. Tests that need a fresh process, or an exit while requests are
 * in flight, spawn the probe helper through Probe and read what it prints. The server records
 * every request it receives, so assertions cover both the result and what actually went over the
 * wire.
 */
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Bundle.hpp"
#include "platform/Device.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/HttpClient.hpp"
#include "platform/Platform.hpp"
#include "platform/linux/HttpSessionHeaders.hpp"
#include "support/FakeBundle.hpp"
#include "support/FakeDevice.hpp"
#include "support/MockTimeEnvironment.hpp"
#include "support/ScriptedHttpsServer.hpp"
#include "support/TestCertificates.hpp"

using vexora::platform::HttpFormFields;
using vexora::platform::HttpMultipart;
using vexora::platform::HttpRequest;
using vexora::platform::HttpResult;
using vexora::platform::HttpSessionHeaders;
using vexora::platform::Platform;
using vexora::test::MockTimeEnvironment;
using vexora::test::ReceivedRequest;
using vexora::test::ScriptedHttpsServer;
using vexora::test::ScriptedReply;
using vexora::test::TestCertificates;

namespace {

// Finds a header field by name, ignoring case. Lengths are compared first so strncasecmp compares
// whole names only. Returns the first match's value, or empty text when the field is absent, so a
// missing field and an empty value look the same.
std::string headerOf(const vexora::platform::HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
      return value;
  }
  return "";
}

// The process's own environment, as a null-terminated array; Probe copies it after the extra
// entries.
extern "C" char** environ;

// The probe program of tests/helpers, run with `extra` added to this process's environment and
// pipes on its standard input and output.
struct Probe {
  pid_t pid = -1;
  int input = -1;
  int output = -1;

  // The environment is built with the `extra` entries first, followed by every inherited entry.
  // The strings stay alive in `env` and `argStrings` while posix_spawn uses the raw pointers taken
  // from them.
  Probe(const std::vector<std::string>& args, const std::vector<std::string>& extra) {
    std::vector<std::string> env(extra);
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    // posix_spawn needs both envp and argv to end with a null pointer.
    envp.push_back(nullptr);
    // The child is the http_exit_probe program under VEXORA_BINARY_DIR, and `args` follow its
    // path.
    std::vector<std::string> argStrings = {std::string(VEXORA_BINARY_DIR) +
                                           "/tests/http_exit_probe"};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the read end of `in` becomes standard input and the write end of `out` becomes
    // standard output. The child's copies of the parent's ends are closed, so the child holds
    // nothing that would keep its own input pipe open.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // If the spawn fails, pid is reset to -1 so that finish() reports false.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends. Closing `input` then gives the child end-of-file, and
    // reads on `output` end once the child has exited.
    close(in[0]);
    close(out[1]);
    input = in[1];
    output = out[0];
  }

  // Closes its input, reads its output to the end and waits for it; true when it exited with 0.
  bool finish(std::string& printed) {
    // Output is read to end-of-file before waitpid, so a child that prints more than the pipe
    // holds cannot block while the parent waits for it.
    if (input >= 0) close(input);
    char buf[512];
    for (ssize_t n; (n = read(output, buf, sizeof buf)) > 0;)
      printed.append(buf, static_cast<size_t>(n));
    close(output);
    int status = 0;
    // Returns false when the spawn failed, the wait failed, the child died by a signal, or it
    // exited with a nonzero status.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

class HttpClientTest : public ::testing::Test {
 protected:
  // The shared test certificates are touched before each test body runs.
  HttpClientTest() { TestCertificates::shared(); }

  // Sends through the shared session and runs the main queue until the completion has run.
  HttpResult exchange(HttpRequest request) {
    std::optional<HttpResult> outcome;
    // `returned` becomes true only after send() comes back, so a completion that runs
    // synchronously inside send() sees false and the test fails.
    bool returned = false;
    const auto testThread = std::this_thread::get_id();
    Platform::httpClient().send(std::move(request), Platform::mainQueue(), [&](HttpResult r) {
      EXPECT_TRUE(returned) << "completion ran inside send()";
      EXPECT_EQ(std::this_thread::get_id(), testThread) << "completion off the main queue";
      EXPECT_FALSE(outcome.has_value()) << "completion ran twice";
      outcome = std::move(r);
    });
    returned = true;
    // runUntil drives the mock environment until the outcome is set. If it gives up, a failure
    // result carrying "no completion" is returned, so callers still get an HttpResult.
    EXPECT_TRUE(env.runUntil([&] { return outcome.has_value(); }));
    return outcome.value_or(HttpResult{std::nullopt, "no completion"});
  }

  // Builds a request with only a URL and a body, with "{}" as the default body; the tests expect
  // it to go out as a POST.
  static HttpRequest post(std::string url, std::string body = "{}") {
    HttpRequest request;
    request.url = std::move(url);
    request.body = std::move(body);
    return request;
  }

  MockTimeEnvironment env;
};

TEST_F(HttpClientTest, DeliversStatusHeadersAndBodyOfAnyStatus) {
  ScriptedHttpsServer server;
  // A 503 reply must still come back as a response with status, body and headers, not as an error.
  server.reply({503, "{\"busy\":true}", "application/json"});
  HttpRequest request = post(server.url("/intf/a/1/log?appkey=app&deviceId=a+b/c=="), "hello");
  request.headers = {{"X-Probe", "1"}, {"Content-Type", "text/plain"}};
  HttpResult result = exchange(request);

  ASSERT_TRUE(result.response) << result.error;
  EXPECT_EQ(result.response->status, 503);
  EXPECT_EQ(result.response->body, "{\"busy\":true}");
  EXPECT_EQ(headerOf(result.response->headers, "Content-Type"), "application/json");
  ASSERT_EQ(server.requestCount(), 1u);
  ReceivedRequest got = server.requests()[0];
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.target, "/intf/a/1/log?appkey=app&deviceId=a+b/c==");  // not re-encoded
  // Server URLs use the host app.collector.localhost, and the Host field must carry that name
  // together with the server's port.
  EXPECT_EQ(got.header("Host"), "app.collector.localhost:" + std::to_string(server.port()));
  EXPECT_EQ(got.body, "hello");
  EXPECT_EQ(got.header("X-Probe"), "1");
  EXPECT_EQ(got.header("Content-Type"), "text/plain");
  // The client must not send an Expect field.
  EXPECT_FALSE(got.hasHeader("Expect"));
}

TEST_F(HttpClientTest, SessionAddsItsHeaderFieldsAndDecodesCompressedAnswers) {
  ScriptedHttpsServer server;
  const std::string big(4000, 'x');  // worth compressing
  // `.gzip = true` makes the server compress the reply. The 4000-byte body is large enough for
  // compression to apply.
  server.reply({.body = "{\"text\":\"" + big + "\"}", .gzip = true});
  HttpResult result = exchange(post(server.url("/"), std::string(3000, 'y')));

  ASSERT_TRUE(result.response) << result.error;
  // The Content-Encoding field stays in the headers while the body arrives already decoded.
  EXPECT_EQ(headerOf(result.response->headers, "Content-Encoding"), "gzip");
  EXPECT_EQ(result.response->body, "{\"text\":\"" + big + "\"}");
  ReceivedRequest got = server.requests().at(0);
  EXPECT_EQ(got.header("Accept-Encoding"), "gzip;q=1.0, compress;q=0.5");
  // The User-Agent is built from the main bundle, the current device and libcurl's runtime
  // version, which is the same input the helper test below uses with fixed values.
  EXPECT_EQ(got.header("User-Agent"),
            HttpSessionHeaders::userAgent(vexora::platform::Bundle::main(),
                                          vexora::platform::Device::current(), "libcurl",
                                          curl_version_info(CURLVERSION_NOW)->version));
}

// A fresh process works out the language field from its own environment at its first request.
TEST_F(HttpClientTest, AcceptLanguageComesFromThePreferredLanguages) {
  ScriptedHttpsServer server;
  // LANGUAGE lists three languages, and LC_ALL and LANG are emptied. The expected field turns
  // underscores into hyphens, drops ".UTF-8" and weighs the languages 1.0, 0.9 and 0.8 in order.
  // In "answer" mode the probe prints the status, "200".
  Probe probe({"answer", server.url("/")}, {"LANGUAGE=en_GB:de:fr_FR.UTF-8", "LC_ALL=", "LANG="});
  std::string printed;
  EXPECT_TRUE(probe.finish(printed));
  EXPECT_EQ(printed, "200\n");
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].header("Accept-Language"), "en-GB;q=1.0, de;q=0.9, fr-FR;q=0.8");
}

// The host may exit while exchanges are under way; that must end the process cleanly.
TEST_F(HttpClientTest, ExitWithRequestsInFlightEndsCleanly) {
  constexpr int kRequests = 5;
  std::mutex mutex;
  std::condition_variable changed;
  int arrived = 0;
  bool released = false;
  ScriptedHttpsServer server;
  // Every handler counts its arrival and then blocks for up to 30 s until `released`, so all five
  // requests stay unanswered while the probe exits.
  server.setScript([&](const ReceivedRequest&) {
    std::unique_lock<std::mutex> lock(mutex);
    ++arrived;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
    return ScriptedReply{};
  });
  Probe probe({"exit", server.url("/"), std::to_string(kRequests)}, {});
  {
    // The test waits until all five requests have arrived, so the probe's exit happens with every
    // exchange in flight.
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return arrived == kRequests; }));
  }
  std::string printed;
  // finish() is true only when the probe exited with status 0. Anything it printed is shown on
  // failure.
  EXPECT_TRUE(probe.finish(printed)) << printed;
  {
    // Handlers are released only after the probe has ended, so the server can finish without
    // waiting out the 30 s.
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  changed.notify_all();
}

TEST_F(HttpClientTest, FormFieldsArePercentEncodedIntoTheBody) {
  ScriptedHttpsServer server;
  HttpRequest request = post(server.url("/form"));
  // The expected body shows how encoding works. Space becomes %20 and not '+', while '&', '=',
  // '[', ']', '/' and '+' are all escaped. é is sent as its UTF-8 bytes, an empty value still
  // yields "empty=", and field order is kept.
  request.body = HttpFormFields{{{"name", "a b&c=d"}, {"list[]", "é/+"}, {"empty", ""}}};
  ASSERT_TRUE(exchange(request).response);
  ReceivedRequest got = server.requests().at(0);
  EXPECT_EQ(got.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
  EXPECT_EQ(got.body, "name=a%20b%26c%3Dd&list%5B%5D=%C3%A9%2F%2B&empty=");
}

TEST_F(HttpClientTest, MultipartPartsKeepNamesFileNamesAndTypes) {
  ScriptedHttpsServer server;
  HttpRequest request = post(server.url("/upload"));
  // The length is given explicitly because the literal holds a zero byte, which would otherwise
  // end the string early.
  const std::string binary("\xff\xd8\x00\x01zz", 6);
  // Each part is name, content, file name and type. The plain field leaves both of the last two
  // empty.
  request.body = HttpMultipart{{{"field", "value ü", std::nullopt, std::nullopt},
                                {"image", binary, "file.png", "image/png"}}};
  ASSERT_TRUE(exchange(request).response);
  ReceivedRequest got = server.requests().at(0);
  EXPECT_TRUE(got.header("Content-Type").starts_with("multipart/form-data; boundary="));
  ASSERT_EQ(got.parts.size(), 2u);
  // The server parses the multipart body into parts. Their order is not asserted, so each part is
  // matched by name.
  for (const auto& part : got.parts) {
    if (part.name == "field") {
      EXPECT_EQ(part.content, "value ü");
      EXPECT_EQ(part.fileName, "");
    } else {
      EXPECT_EQ(part.name, "image");
      EXPECT_EQ(part.content, binary);
      EXPECT_EQ(part.fileName, "file.png");
      EXPECT_EQ(part.contentType, "image/png");
    }
  }
}

// Every failure arrives as libcurl's own words, on the main queue, after send() has returned.
TEST_F(HttpClientTest, FailuresComeBackAsTheTransportsDescription) {
  ScriptedHttpsServer trusted;
  TestCertificates strangers;
  // This server presents a certificate from a second, separate set of test certificates, so the
  // client meets an issuer it does not know.
  ScriptedHttpsServer untrusted(strangers.serverCertFile(), strangers.serverKeyFile());
  const std::string port = std::to_string(trusted.port());
  struct Case {
    std::string name;
    std::string url;
    std::string errorPart;
  };
  // Each case expects a substring of libcurl's error text. "onnect" matches "Connect" and
  // "connect" alike. The certificate covers app.collector.localhost but not bare localhost, so
  // that case fails on the host name check.
  const std::vector<Case> cases = {
      {"space in the address",
       "https://app.collector.localhost:" + port + "/intf/a/1/new?appkey=a b", "Bad query"},
      {"space in the host", "https://a b.collector.localhost:" + port + "/", "Bad hostname"},
      {"not an address", "collector", "Bad scheme"},
      {"certificate of an unknown authority", untrusted.url("/"), "SSL certificate problem"},
      {"name the certificate does not cover", "https://localhost:" + port + "/",
       "target host name"},
      {"plain HTTP", "http://app.collector.localhost:" + port + "/", "http"},
      {"nobody listening", "https://app.collector.localhost:1/", "onnect"},
  };
  for (const auto& c : cases) {
    HttpResult result = exchange(post(c.url));
    EXPECT_FALSE(result.response) << c.name;
    EXPECT_NE(result.error.find(c.errorPart), std::string::npos) << c.name << ": " << result.error;
  }
  // No case reaches a handler on either server.
  EXPECT_EQ(trusted.requestCount(), 0u);
  EXPECT_EQ(untrusted.requestCount(), 0u);
}

// The server answers none until all have arrived, so this passes only when they are all in
// flight at once.
TEST_F(HttpClientTest, ManyRequestsAreInFlightAtOnce) {
  constexpr int kRequests = 24;
  std::mutex mutex;
  std::condition_variable arrived;
  int waiting = 0;
  ScriptedHttpsServer server;
  server.setScript([&](const ReceivedRequest& r) {
    std::unique_lock<std::mutex> lock(mutex);
    ++waiting;
    arrived.notify_all();
    // Each handler waits until all 24 have arrived. If 30 s pass first, it answers 500, so a
    // client that caps how many requests run at once fails with 500s instead of hanging.
    bool all = arrived.wait_for(lock, std::chrono::seconds(30),
                                [&] { return waiting == kRequests; });
    return ScriptedReply{all ? 200 : 500, "{\"echo\":" + r.body + "}", "application/json"};
  });
  // One slot per request. `i` is captured by value, so each completion fills only its own slot.
  std::vector<std::optional<HttpResult>> results(kRequests);
  for (int i = 0; i < kRequests; ++i) {
    Platform::httpClient().send(post(server.url("/"), std::to_string(i)), Platform::mainQueue(),
                                [&results, i](HttpResult r) { results[i] = std::move(r); });
  }
  int done = 0;
  // Each pass recounts the filled slots. The 60 s limit outlasts the server's 30 s wait.
  ASSERT_TRUE(env.runUntil(
      [&] {
        done = 0;
        for (const auto& r : results) done += r.has_value();
        return done == kRequests;
      },
      std::chrono::seconds(60)));
  for (int i = 0; i < kRequests; ++i) {
    ASSERT_TRUE(results[i]->response) << results[i]->error;
    EXPECT_EQ(results[i]->response->status, 200);
    // The server echoes the request body, so result i must read {"echo":i}. This proves each
    // completion was matched to its own request.
    EXPECT_EQ(results[i]->response->body, "{\"echo\":" + std::to_string(i) + "}");
  }
}

// Whether the server keeps connections alive, as most do, or not: whatever one exchange leaves on
// its connection, the next exchange neither resends nor misreads. Requests after the scripted ones
// are answered by `kLate`, which no case expects to see.
TEST_F(HttpClientTest, EachExchangeIsOneRequestOnItsOwnConnection) {
  struct Outcome {
    int status;        // 0: the exchange failed
    const char* body;  // nullptr: any
  };
  struct Case {
    const char* name;
    std::vector<ScriptedReply> replies;  // one per exchange
    std::vector<Outcome> expected;       // one per exchange
  };
  // kLate is appended after the scripted replies. A resent or extra request would get it, and the
  // request count check below would catch that.
  const ScriptedReply kLate{200, R"({"late": true})"};
  const ScriptedReply hangUp = ScriptedReply::closeWithoutAnswer();
  const char* confirmed = R"({"success": true})";
  const char* custom = R"({"success": true, "custom_one": "c1"})";
  const std::vector<Case> cases = {
      {"answer, then closed unanswered",
       {{200, confirmed}, hangUp},
       {{200, confirmed}, {0, nullptr}}},
      {"error answer, then closed unanswered", {{500, "{}"}, hangUp}, {{500, "{}"}, {0, nullptr}}},
      {"closed unanswered at once", {hangUp}, {{0, nullptr}}},
      {"204 with a body, then an answer",
       {{204, confirmed}, {200, custom}},
       {{204, nullptr}, {200, custom}}},
      {"205 with a body, then an answer",
       {{205, confirmed}, {200, custom}},
       {{205, nullptr}, {200, custom}}},
  };
  // Every case runs under both connection modes, each time on a fresh server.
  for (const auto connections : {ScriptedHttpsServer::Connections::keepAlive,
                                 ScriptedHttpsServer::Connections::closeAfterOne}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const bool keptAlive = connections == ScriptedHttpsServer::Connections::keepAlive;
      SCOPED_TRACE(keptAlive ? "kept alive" : "closed after one");
      ScriptedHttpsServer server(connections);
      std::vector<ScriptedReply> replies = c.replies;
      replies.push_back(kLate);
      server.replyInTurn(replies);
      for (std::size_t i = 0; i < c.expected.size(); ++i) {
        SCOPED_TRACE("exchange " + std::to_string(i));
        const Outcome& expected = c.expected[i];
        // The query n=i lets the server's log show which exchange each request belonged to.
        HttpResult result = exchange(post(server.url("/intf/a/1/log?n=" + std::to_string(i))));
        if (expected.status == 0) {
          EXPECT_FALSE(result.response) << "answered " << result.response->body;
          EXPECT_FALSE(result.error.empty());
        } else if (!result.response) {
          ADD_FAILURE() << result.error;
        } else {
          EXPECT_EQ(result.response->status, expected.status);
          if (expected.body) {
            EXPECT_EQ(result.response->body, expected.body);
          }
        }
      }
      const auto requests = server.requests();
      // One request per exchange: nothing is resent, including after a hang-up.
      EXPECT_EQ(requests.size(), c.expected.size());
      std::set<std::size_t> used;
      for (std::size_t i = 0; i < std::min(requests.size(), c.expected.size()); ++i) {
        EXPECT_EQ(requests[i].target, "/intf/a/1/log?n=" + std::to_string(i));
        // Collects the connection each request came in on. If the set is smaller than the request
        // count, two requests shared one connection.
        used.insert(requests[i].connection);
      }
      EXPECT_EQ(used.size(), requests.size()) << "a connection carried two requests";
    }
  }
}

// Nothing beyond the session's three fields, the request's own, Host and Content-Length: no
// transport defaults such as Accept, Expect or a form type.
TEST_F(HttpClientTest, SendsOnlyTheSessionsFieldsAndTheRequestsOwn) {
  ScriptedHttpsServer server;
  struct Case {
    const char* name;
    HttpRequest request;
    std::multiset<std::string> own;  // lower case
  };
  HttpRequest service = post(server.url("/intf/a/1/new?appkey=a"), "{\n  \"a\" : 1\n}");
  service.headers = {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip deafult"}};
  HttpRequest form = post(server.url("/form"));
  form.body = HttpFormFields{{{"a", "b"}}};
  HttpRequest multipart = post(server.url("/upload"));
  multipart.body = HttpMultipart{{{"a", "b", std::nullopt, std::nullopt}}};
  // 2 << 20 bytes is 2 MiB, so a large body also goes out without added fields.
  const std::vector<Case> cases = {
      {"bare body", post(server.url("/")), {}},
      {"large bare body", post(server.url("/"), std::string(2 << 20, 'x')), {}},
      {"service call", service, {"content-type", "content-encoding"}},
      {"form fields", form, {"content-type"}},
      {"multipart", multipart, {"content-type"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server.requestCount();
    ASSERT_TRUE(exchange(c.request).response);
    ASSERT_EQ(server.requestCount(), before + 1);
    std::multiset<std::string> names = c.own;
    // Besides its own fields, every request carries Host, Content-Length and the session's three
    // fields.
    names.insert({"host", "content-length", "accept-encoding", "accept-language", "user-agent"});
    // Names are compared as a lower-case multiset, so a repeated field fails just as an extra one
    // does.
    EXPECT_EQ(server.requests().back().headerNames(), names);
  }
}

TEST(HttpSessionHeadersTest, AcceptLanguageWeighsTheFirstSixLanguages) {
  struct Case {
    std::vector<std::string> languages;
    std::string expected;
  };
  // Weights fall by 0.1 from 1.0, so only six languages fit. The seventh, "g", is dropped, and an
  // empty list gives empty text.
  const std::vector<Case> cases = {
      {{}, ""},
      {{"en-GB", "de"}, "en-GB;q=1.0, de;q=0.9"},
      {{"a", "b", "c", "d", "e", "f", "g"}, "a;q=1.0, b;q=0.9, c;q=0.8, d;q=0.7, e;q=0.6, f;q=0.5"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HttpSessionHeaders::acceptLanguage(c.languages), c.expected);
}

TEST(HttpSessionHeadersTest, UserAgentDescribesTheHostAndTheSystem) {
  vexora::test::FakeDevice device;
  device.setSystemName("Debian GNU/Linux");
  device.setSystemVersion("12");
  vexora::test::FakeBundle bundle(nlohmann::json{{"CFBundleExecutable", "demo"},
                                                 {"CFBundleShortVersionString", "2.3"},
                                                 {"CFBundleIdentifier", "com.example.demo"},
                                                 {"CFBundleVersion", "45"}});
  // The layout is executable/short version (identifier; build:version; system name and three-part
  // version) followed by transport/version. The system version "12" is widened to 12.0.0.
  EXPECT_EQ(HttpSessionHeaders::userAgent(bundle, device, "libcurl", "7.88.1"),
            "demo/2.3 (com.example.demo; build:45; Debian GNU/Linux 12.0.0) libcurl/7.88.1");

  // A build version that is not text, and a missing executable name, each become "Unknown".
  bundle.set("CFBundleVersion", 45);  // not a text
  bundle.remove("CFBundleExecutable");
  EXPECT_EQ(
      HttpSessionHeaders::userAgent(bundle, device, "libcurl", "7.88.1"),
      "Unknown/2.3 (com.example.demo; build:Unknown; Debian GNU/Linux 12.0.0) libcurl/7.88.1");

  // With an empty bundle, only the transport name is left.
  bundle.clear();
  EXPECT_EQ(HttpSessionHeaders::userAgent(bundle, device, "libcurl", "7.88.1"), "libcurl");
}

TEST(HttpSessionHeadersTest, SystemVersionHasThreeNumbers) {
  // Parts are read as numbers, so "04" becomes 4. Reading stops at the first non-digit, so "0-18"
  // gives 0, and the result is padded with zeros or cut to three parts. Text with no leading
  // number gives 0.0.0.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"12", "12.0.0"}, {"22.04", "22.4.0"},   {"6.1.0-18-amd64", "6.1.0"},
      {"", "0.0.0"},    {"bookworm", "0.0.0"}, {"1.2.3.4", "1.2.3"}};
  for (const auto& [in, out] : cases)
    EXPECT_EQ(HttpSessionHeaders::threePartVersion(in), out) << in;
}

}  // namespace
