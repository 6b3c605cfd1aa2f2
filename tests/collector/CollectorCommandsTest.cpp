// The vexora-collector program itself, run as a child process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <cctype>

#include "CollectorTestServer.hpp"
#include "core/MessageEncryption.hpp"
#include "support/RunningChild.hpp"
#include "support/TestCertificates.hpp"

namespace vexora::collector::test {
namespace {

using nlohmann::json;
using vexora::test::RunningChild;

// Holds the child's exit status and everything it wrote to standard output and standard error, as
// gathered by run.
struct Result {
  int status;
  std::string out;
  std::string err;
};

// Turns command arguments into a full argument vector by putting the built program's path first,
// so {"dump"} becomes {VEXORA_COLLECTOR_PROGRAM, "dump"}.
std::vector<std::string> program(std::vector<std::string> args) {
  args.insert(args.begin(), VEXORA_COLLECTOR_PROGRAM);
  return args;
}

// Reads standard output to its end, then standard error, and only then waits, so the status comes
// after the child has written everything.
Result run(std::vector<std::string> args) {
  RunningChild child(program(std::move(args)));
  Result r;
  r.out = child.readOutput();
  r.err = child.readError();
  r.status = child.wait();
  return r;
}

class CollectorCommandsTest : public ::testing::Test {
 protected:
  // The database path sits in the per-test folder and does not exist until a command creates it,
  // which the read-only and refusal tests check for.
  std::string db() const { return (folder_.path() / "c.sqlite").string(); }
  TemporaryFolder folder_;
};

TEST_F(CollectorCommandsTest, AddAppSetMiscAndDump) {
  const Result added = run({"add-app", "--db", db(), "--name", "demo", "--custom-two", "x y"});
  ASSERT_EQ(added.status, 0) << added.err;
  // add-app prints the new key as its first line; if no newline came, find gives npos and the
  // whole output is taken.
  const std::string key = added.out.substr(0, added.out.find('\n'));
  // A lowercase letter and 19 lowercase letters or digits, 20 characters in all, which is why the
  // later tests take substr(0, 20).
  EXPECT_THAT(key, testing::MatchesRegex("[a-z][a-z0-9]{19}"));

  // The joined "--custom-one=first" form is accepted as well as the separate "--custom-two" "x y"
  // pair; both land in misc with dashes turned to underscores.
  EXPECT_EQ(run({"set-misc", "--db", db(), "--app", key, "--custom-one=first"}).status, 0);
  // An unknown app key exits with 1 and names the key on standard error.
  const Result unknown = run({"set-misc", "--db", db(), "--app", "nosuchapp", "--custom-one", "a"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("nosuchapp"), std::string::npos);

  const Result dumped = run({"dump", "--db", db()});
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  const json held = json::parse(dumped.out);
  ASSERT_EQ(held["apps"].size(), 1u);
  EXPECT_EQ(held["apps"][0]["appKey"], key);
  EXPECT_EQ(held["apps"][0]["name"], "demo");
  EXPECT_EQ(held["apps"][0]["misc"]["custom_one"], "first");
  EXPECT_EQ(held["apps"][0]["misc"]["custom_two"], "x y");
}

// The exit statuses tested here are 0 for help, 2 for a usage fault (unknown command, option
// without value, unknown option, serve without --cert and --key), and 1 for a runtime failure such
// as a missing database.
TEST_F(CollectorCommandsTest, HelpOnEveryCommandAndUsageErrors) {
  for (const char* command : {"serve", "add-app", "set-misc", "dump"}) {
    const Result help = run({command, "--help"});
    EXPECT_EQ(help.status, 0) << command;
    // rfind(prefix, 0) == 0 tests that the help text starts with the usage line for that command.
    EXPECT_EQ(help.out.rfind(std::string("usage: vexora-collector ") + command, 0), 0u) << help.out;
  }
  EXPECT_EQ(run({"--help"}).status, 0);
  EXPECT_EQ(run({"frobnicate"}).status, 2);
  EXPECT_EQ(run({"dump", "--db"}).status, 2);
  EXPECT_EQ(run({"dump", "--colour", "red"}).status, 2);
  EXPECT_EQ(run({"serve", "--db", db()}).status, 2);
  const Result missing = run({"dump", "--db", db()});  // read-only: never creates a database
  EXPECT_EQ(missing.status, 1);
  EXPECT_FALSE(std::filesystem::exists(db()));
}

TEST_F(CollectorCommandsTest, ServeAnswersUntilSignalledAndUsesThePasswordSetting) {
  const auto& certificates = vexora::test::TestCertificates::shared();
  // The key is the first 20 characters of add-app's output.
  const std::string key = run({"add-app", "--db", db()}).out.substr(0, 20);
  // A fresh server is started for each signal, and both signals must end it with status 0.
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    // With "--port 0" the system picks the port, and the server reports it on its first output
    // line. The environment sets the deviceId password to "k".
    RunningChild serve(program({"serve", "--db", db(), "--cert", certificates.serverCertFile(),
                                "--key", certificates.serverKeyFile(), "--port", "0"}),
                       {{"VEXORA_DEVICE_ID_PASSWORD", "k"}});
    const std::string line = serve.readLine();
    const std::string prefix = "listening on 127.0.0.1:";
    ASSERT_THAT(line, testing::MatchesRegex("listening on 127\\.0\\.0\\.1:[0-9]+"))
        << serve.readError();
    // The app key goes in front of collector.localhost as the first host label; the port is
    // everything after the fixed prefix.
    const std::string host = key + ".collector.localhost:" + line.substr(prefix.size());
    auto address = [&](const std::string& password) {
      return "https://" + host + "/intf/a/1/new?appkey=" + key +
             "&sdkversion=4.1.0&Appversion=1&deviceId=" + encryptMessage("dev", password).value();
    };
    // A deviceId encrypted with "k" verifies and registers. The same id under "v" is refused with
    // 403, so the environment setting is the one in use.
    EXPECT_EQ(postOnce(address("k"), registrationBody().dump()).status, 200);
    EXPECT_EQ(postOnce(address("v"), registrationBody().dump()).status, 403);
    serve.signal(sig);
    EXPECT_EQ(serve.wait(), 0);
  }
}

// Three connections are open before SIGTERM. idle has been answered and is kept alive, inFlight
// has its head accepted with its body withheld, and stalled never sends a body. After the signal
// idle is closed, new connections fail, inFlight is still answered, and stalled is cut when the 4
// s stop timeout runs out.
TEST_F(CollectorCommandsTest, ServeStopsOnASignalOnlyOnceItsRequestsInFlightAreAnswered) {
  using namespace std::chrono_literals;
  const auto& certificates = vexora::test::TestCertificates::shared();
  const std::string key = run({"add-app", "--db", db()}).out.substr(0, 20);
  RunningChild serve(
      program({"serve", "--db", db(), "--cert", certificates.serverCertFile(), "--key",
               certificates.serverKeyFile(), "--port", "0", "--stop-timeout", "4"}),
      {{"VEXORA_DEVICE_ID_PASSWORD", "k"}});
  const std::string line = serve.readLine();
  ASSERT_THAT(line, testing::MatchesRegex("listening on 127\\.0\\.0\\.1:[0-9]+"))
      << serve.readError();
  // The port is the digits after the last colon of the listening line.
  const int port = std::stoi(line.substr(line.rfind(':') + 1));
  const std::string address = "https://" + key + ".collector.localhost:" + std::to_string(port) +
                              "/intf/a/1/new?appkey=" + key + "&sdkversion=4.1.0&Appversion=1" +
                              "&deviceId=" + encryptMessage("dev", "k").value();
  const std::string body = registrationBody().dump();
  // The head is built apart from the body so each connection can choose when, or whether, to send
  // the body.
  const std::string head = postHead(address,
                                    "Content-Length: " + std::to_string(body.size()) + "\r\n");

  RawConnection idle(port);  // answered once, then kept open and waiting
  idle.send(head + body);
  ASSERT_EQ(idle.answer().status, 200);
  // Both wait for "100 Continue", so their requests are surely in flight before the signal.
  const std::string expecting = postHead(
      address, "Expect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n");
  RawConnection inFlight(port);
  inFlight.send(expecting);
  ASSERT_EQ(inFlight.answer().status, 100);
  RawConnection stalled(port);  // never sends its body
  stalled.send(expecting);
  ASSERT_EQ(stalled.answer().status, 100);

  // The server's own lines, past the request log's (each starts with its UTC time).
  const auto serverLine = [&serve] {
    for (;;) {
      std::string next = serve.readLine();
      if (next.empty() || !std::isdigit(static_cast<unsigned char>(next.front()))) return next;
    }
  };
  serve.signal(SIGTERM);
  // Taken right after the signal, so the total stop time can be bounded at the end.
  const auto signalled = std::chrono::steady_clock::now();
  EXPECT_EQ(serverLine(),
            "stopping on SIGTERM: no longer accepting; requests in flight have 4 s to finish");
  EXPECT_TRUE(idle.closedWithin(2s));
  // Constructing a connection throws once the server has stopped accepting.
  EXPECT_THROW(RawConnection late(port), std::exception);

  // The body goes out only after the signal, yet it is still answered with 200 because its request
  // was already in flight.
  inFlight.send(body);
  EXPECT_EQ(inFlight.answer().status, 200);
  EXPECT_TRUE(inFlight.closedWithin(2s));  // answered with "Connection: close"

  // The server cuts stalled once 4 s have passed; the 10 s wait only bounds the test.
  EXPECT_TRUE(stalled.closedWithin(10s));
  EXPECT_EQ(serverLine(), "stopped: cut 1 connection(s) still busy after 4 s");
  EXPECT_EQ(serve.wait(), 0);
  // The bound, and a little for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 4s + 3s);
  // idle and inFlight registered the same app and device, so they share one installation, and
  // stalled stored nothing.
  EXPECT_EQ(json::parse(run({"dump", "--db", db()}).out)["installations"].size(), 1u);
}

// Each bad limit is a usage fault with status 2 that names the option, and no database is created.
TEST_F(CollectorCommandsTest, ServeRefusesALimitThatIsNotAPositiveNumber) {
  const std::pair<const char*, const char*> cases[] = {{"--workers", "0"},
                                                       {"--workers", "two"},
                                                       {"--max-body-bytes", "0"},
                                                       {"--idle-timeout", "-5"}};
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(std::string(name) + " " + value);
    // The certificate and key files do not exist, yet the status is 2 rather than the 1 of an
    // unloadable certificate, so the limits are checked before the files are read.
    const Result r = run({"serve", "--db", db(), "--cert", "c.pem", "--key", "k.pem", name, value});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(std::string(name) + " must be a positive number"), std::string::npos)
        << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(db()));
}

// An unreadable certificate is a runtime failure, status 1, and the message mentions the
// certificate.
TEST_F(CollectorCommandsTest, ServeRefusesACertificateItCannotLoad) {
  const Result r = run({"serve", "--db", db(), "--cert", db() + ".missing", "--key",
                        db() + ".missing", "--port", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("certificate"), std::string::npos) << r.err;
}

// Each case gives arguments, an expected status, a prefix of standard output and a part of
// standard error.
TEST_F(CollectorCommandsTest, EachFaultOnTheCommandLineSaysWhatToFix) {
  const auto& certificates = vexora::test::TestCertificates::shared();
  const std::string cert = certificates.serverCertFile();
  const std::string key = certificates.serverKeyFile();
  const std::string missing = (folder_.path() / "missing.pem").string();
  const std::string never = (folder_.path() / "never.sqlite").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // what standard output starts with; "" for nothing at all
    std::string err;  // a part of standard error; "" for nothing at all
  };
  const Case cases[] = {
      {{}, 2, "", "usage: vexora-collector <command>"},
      {{"--version"}, 0, "vexora-collector 4.1.0\n", ""},
      {{"set-misc", "--db", never, "--app", "k", "--custom-one", "a"},
       1,
       "",
       "no database at " + never + ": give the file that add-app made"},
      {{"serve", "--db", db(), "--cert", cert, "--key", cert, "--port", "0"},
       1,
       "",
       "key file " + cert + " holds a certificate, not a private key"},
      {{"serve", "--db", db(), "--cert", key, "--key", key, "--port", "0"},
       1,
       "",
       "certificate file " + key + " holds a private key, not a certificate chain"},
      {{"serve", "--db", db(), "--cert", missing, "--key", key, "--port", "0"},
       1,
       "",
       "certificate file " + missing + " cannot be read: No such file or directory"},
      {{"serve", "--db", db(), "--cert", cert, "--key", key, "--address", "no-such-host.invalid",
        "--port", "0"},
       1,
       "",
       "address no-such-host.invalid does not resolve"},
      {{"serve", "--db", (folder_.path() / "no" / "c.sqlite").string(), "--cert", cert, "--key",
        key, "--port", "0"},
       1,
       "",
       "the database's folder " + (folder_.path() / "no").string() + " does not exist"},
      {{"add-app", "--db", (folder_.path() / "no" / "c.sqlite").string()},
       1,
       "",
       "does not exist: create it"},
  };
  for (const Case& c : cases) {
    std::string line;
    // Joins the arguments into one line so a failing case can be found in the trace.
    for (const std::string& arg : c.args) line += arg + ' ';
    SCOPED_TRACE(line);
    const Result r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
    // rfind of "" at 0 is always 0, so this check makes an empty expectation demand empty output
    // rather than accept anything.
    EXPECT_TRUE(!c.out.empty() || r.out.empty()) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // find("") is 0 for any text, so this line is what holds standard error to nothing when no
    // message is expected.
    EXPECT_TRUE(!c.err.empty() || r.err.empty()) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(never)) << "set-misc made a database";
}

// Makes requests that succeed, fail, miss an endpoint and are cut off. It checks one log line for
// each, in order, and then checks that no identifying value appears anywhere in the output.
TEST_F(CollectorCommandsTest, ServeLogsALinePerRequestWithoutIdsTokensOrQueries) {
  const auto& certificates = vexora::test::TestCertificates::shared();
  const std::string key = run({"add-app", "--db", db()}).out.substr(0, 20);
  RunningChild serve(program({"serve", "--db", db(), "--cert", certificates.serverCertFile(),
                              "--key", certificates.serverKeyFile(), "--port", "0"}),
                     {{"VEXORA_DEVICE_ID_PASSWORD", "k"}});
  const std::string listening = serve.readLine();
  ASSERT_THAT(listening, testing::StartsWith("listening on 127.0.0.1:")) << serve.readError();
  const std::string port = listening.substr(listening.rfind(':') + 1);
  // Distinctive values, so a search of the log finds any of them that leaked.
  const std::string deviceId = "device-secret-4711";
  const std::string encrypted = encryptMessage(deviceId, "k").value();
  const std::string token = "push-token-secret-0815";
  const std::string base = "https://" + key + ".collector.localhost:" + port + "/intf/a/1/";
  const std::string query = "?appkey=" + key +
                            "&sdkversion=4.1.0&Appversion=1&deviceId=" + encrypted;

  const HttpAnswer registered = postOnce(base + "new" + query, registrationBody().dump());
  ASSERT_EQ(registered.status, 200) << registered.body;
  const std::string userId = registered.json()["userId"].get<std::string>();
  const json tokenBody = {{"user", userId}, {"token", token}, {"appkey", key}};
  EXPECT_EQ(postOnce(base + "fcmtoken" + query + "&userid=" + userId, tokenBody.dump()).status,
            200);
  // This body is 11 bytes, the number its log line shows; the successful fcmtoken line likewise
  // shows the size of tokenBody.
  EXPECT_EQ(postOnce(base + "fcmtoken" + query + "&userid=" + userId, "{\"user\": 1}").status, 400);
  // An unknown path is logged as "other" with the number 0, not with its path.
  EXPECT_EQ(postOnce(base + "elsewhere?deviceId=" + encrypted, "{}").status, 404);
  {
    RawConnection partial(std::stoi(port));
    // The head is left unfinished and the connection closes at the end of the block, which the log
    // records as "- - cut 0" with a reason.
    ASSERT_TRUE(partial.send("POST /intf/a/1/log?deviceId=" + encrypted + " HTTP/1.1\r\nHost: x"));
  }

  // A UTC timestamp with milliseconds, the client address and port, and a duration in milliseconds
  // with one decimal.
  const std::string when = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z";
  const std::string client = " 127\\.0\\.0\\.1:[0-9]+ ";
  const std::string took = " [0-9]+\\.[0-9]ms";
  const std::vector<std::string> expected = {
      when + client + "POST /intf/a/1/new 200 [0-9]+" + took,
      when + client + "POST /intf/a/1/fcmtoken 200 " + std::to_string(tokenBody.dump().size()) +
          took,
      when + client + "POST /intf/a/1/fcmtoken 400 11" + took + " wrong type",
      when + client + "POST other 404 0" + took + " no such endpoint",
      when + client + "- - cut 0" + took + " .+"};
  // Collects the five matched lines and everything printed after SIGTERM, so the search covers the
  // whole output.
  std::string log;
  for (const std::string& pattern : expected) {
    const std::string line = serve.readLine();
    EXPECT_THAT(line, testing::MatchesRegex(pattern));
    log += line + '\n';
  }
  serve.signal(SIGTERM);
  log += serve.readOutput();
  EXPECT_EQ(serve.wait(), 0);
  // Neither "?" nor "deviceId" may appear, so no query string is logged at all, not merely its
  // values.
  for (const std::string& secret :
       {deviceId, encrypted, token, userId, std::string("?"), std::string("deviceId")}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  }
}

}  // namespace
}  // namespace vexora::collector::test
