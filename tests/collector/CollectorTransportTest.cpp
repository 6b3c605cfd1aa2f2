// The collector's HTTP side over real TLS on loopback: body limits on the bytes as sent, deadlines,
// connections kept open, and clients that wait costing no worker.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "CollectorTestServer.hpp"
#include "core/MessageEncryption.hpp"

namespace vexora::collector::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kDevice = "A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF0123456789AB";
constexpr std::size_t kLimit = 1u << 20;

// `body` in chunks of `piece` bytes, each carrying `extension`, then `trailer` (its field lines).
std::string chunked(std::string_view body, std::size_t piece, std::string_view extension = "",
                    std::string_view trailer = "") {
  std::string out;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    const std::string_view part = body.substr(at, piece);
    char size[32];
    std::snprintf(size, sizeof size, "%zx", part.size());
    out += size;
    out += extension;
    out += "\r\n";
    out += part;
    out += "\r\n";
  }
  return out + "0\r\n" + std::string(trailer) + "\r\n";
}

// A request sent byte for byte and the answer it gets.
struct RawCase {
  const char* what;
  std::string fields;
  std::string body;
  long status;
  std::string reason;  // of a refusal
};

void expectAnswers(int port, const std::string& url, const std::vector<RawCase>& cases) {
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection connection(port);
    connection.send(postHead(url, c.fields));
    connection.send(c.body);  // the server may have answered and stopped reading by now
    const HttpAnswer a = connection.answer();
    EXPECT_EQ(a.status, c.status) << a.error << a.body;
    if (c.status != 200) {
      EXPECT_EQ(a.json(), json({{"success", false}, {"reason", c.reason}}));
    }
  }
}

// A batch of `events` events, about 150 bytes each as sent.
std::string backlog(int events) {
  std::vector<json> list;
  for (int i = 0; i < events; ++i) list.push_back(event("purchase", i));
  return batchBody(std::move(list), {}, {}).dump(2);
}

CollectorServer::Options options(std::chrono::milliseconds head, std::chrono::milliseconds idle) {
  CollectorServer::Options o;
  o.maxBodyBytes = kLimit;
  o.headTimeout = head;
  o.idleTimeout = idle;
  o.spoolMemoryBytes = 4096;  // so that a test-sized body goes through the file too
  return o;
}

class CollectorTransportTest : public ::testing::Test {
 protected:
  explicit CollectorTransportTest(CollectorServer::Options o = options(10s, 60s))
      : server_(std::move(o)) {
    appKey_ = server_.store().addApp("demo", {});
    const HttpAnswer a = postOnce(server_.address(appKey_, "new", "", kDevice),
                                  registrationBody().dump());
    EXPECT_EQ(a.status, 200) << a.body << a.error;
    userId_ = a.json().value("userId", "");
  }

  std::string log() const { return server_.address(appKey_, "log", userId_, kDevice); }

  CollectorTestServer server_;
  std::string appKey_;
  std::string userId_;
};

TEST_F(CollectorTransportTest, LimitsTheBodyAsSentWhateverItsFramingAndNeverDecodesIt) {
  const std::string batch = backlog(40);
  const std::string large(kLimit + 1, ' ');
  expectAnswers(server_.port(), log(),
                {
                    {"chunked, within the limit and past the memory spool",
                     "Transfer-Encoding: chunked\r\n", chunked(batch, 1000), 200, ""},
                    {"chunked, past the limit", "Transfer-Encoding: chunked\r\n",
                     chunked(large, 64 * 1024), 413, "body too large"},
                    {"the library's label for a plain body",
                     "Content-Encoding: gzip deafult\r\nContent-Length: " +
                         std::to_string(batch.size()) + "\r\n",
                     batch, 200, ""},
                    {"a real coding", "Content-Encoding: gzip\r\nContent-Length: 20\r\n",
                     std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03\x03\0\0\0\0\0\0\0\0\0", 20), 415,
                     "content encoding not supported"},
                    {"a transfer coding other than chunked", "Transfer-Encoding: gzip, chunked\r\n",
                     chunked("{}", 2), 501, "transfer coding not supported"},
                    {"malformed chunks", "Transfer-Encoding: chunked\r\n", "zz\r\n{}\r\n0\r\n\r\n",
                     400, "malformed request"},
                });
  // Two of the bodies were the same batch: it is kept once, with its 40 events.
  EXPECT_EQ(server_.store().dump()["events"].size(), 40u);
}

TEST_F(CollectorTransportTest, RefusesAnAnnouncedOversizedBodyBeforeReadingIt) {
  RawConnection connection(server_.port());
  // The body is never sent: the answer comes from the head alone.
  connection.send(postHead(log(), "Content-Length: 1099511627776\r\n"));
  const HttpAnswer a = connection.answer();
  EXPECT_EQ(a.status, 413) << a.error;
  EXPECT_EQ(a.json(), json({{"success", false}, {"reason", "body too large"}}));
  EXPECT_TRUE(connection.closedWithin(5s));
}

TEST_F(CollectorTransportTest, AnswersSeveralRequestsOnOneConnection) {
  RawConnection connection(server_.port());
  const std::string first = batchBody({event("a", 1)}, {}, {}).dump();
  const std::string second = batchBody({event("b", 1)}, {}, {}, "10:00:30").dump();
  for (const std::string& body : {first, second}) {
    connection.send(postHead(log(), "Content-Length: " + std::to_string(body.size()) + "\r\n") +
                    body);
    const HttpAnswer a = connection.answer();
    EXPECT_EQ(a.status, 200) << a.error << a.body;
  }
  // A refused address leaves the connection open too when its body was read.
  connection.send(
      postHead(server_.address("nosuchapp", "log", userId_, kDevice), "Content-Length: 0\r\n"));
  EXPECT_EQ(connection.answer().status, 404);
  connection.send(postHead(log(), "Content-Length: 2\r\n") + "{}");
  EXPECT_EQ(connection.answer().status, 400);
  EXPECT_EQ(server_.store().dump()["events"].size(), 2u);
}

TEST_F(CollectorTransportTest, ClientsThatWaitDoNotDelayAValidRequest) {
  // Every connection costs this process two descriptors, its own end and the server's.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 1200 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
    setrlimit(RLIMIT_NOFILE, &files);
  }
  ASSERT_GE(files.rlim_cur, 1200u) << "too few descriptors for this test";

  std::vector<std::unique_ptr<RawConnection>> silent, slow;
  for (int i = 0; i < 250; ++i)
    silent.push_back(std::make_unique<RawConnection>(server_.port(), false));
  for (int i = 0; i < 250; ++i) {
    slow.push_back(std::make_unique<RawConnection>(server_.port()));
    slow.back()->send("POST /intf/a/1/log HTTP/1.1\r\n");
  }
  // The slow ones keep sending a header line now and then, as a client trickling its head would.
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done) {
      for (auto& c : slow) c->send("X-Wait: 1\r\n");
      std::this_thread::sleep_for(100ms);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  const HttpAnswer a = postOnce(log(), batchBody({event("e", 1)}, {}, {}).dump());
  const auto waited = std::chrono::steady_clock::now() - start;
  done = true;
  trickle.join();
  EXPECT_EQ(a.status, 200) << a.error;
  // Generous against a loaded machine; a server with a worker per connection never answers here.
  EXPECT_LT(waited, 5s);
}

class CollectorDeadlineTest : public CollectorTransportTest {
 protected:
  // Deadlines long enough that a sanitizer build on a busy machine still sends its request in time.
  CollectorDeadlineTest() : CollectorTransportTest(options(1500ms, 1500ms)) {}
};

TEST_F(CollectorDeadlineTest, ClosesConnectionsThatMissTheirDeadline) {
  RawConnection noHandshake(server_.port(), false);
  RawConnection silent(server_.port());
  RawConnection partialHead(server_.port());
  partialHead.send("POST /intf/a/1/log HTTP/1.1\r\nHost: x\r\n");
  RawConnection stalledBody(server_.port());
  stalledBody.send(postHead(log(), "Content-Length: 100\r\n") + "{\"time\":");
  RawConnection idle(server_.port());
  idle.send(postHead(log(), "Content-Length: 2\r\n") + "{}");
  EXPECT_EQ(idle.answer().status, 400);

  EXPECT_TRUE(noHandshake.closedWithin(5s));
  EXPECT_TRUE(silent.closedWithin(5s));
  EXPECT_TRUE(partialHead.closedWithin(5s));
  EXPECT_TRUE(stalledBody.closedWithin(5s));
  EXPECT_TRUE(idle.closedWithin(5s));
  // The server still serves.
  EXPECT_EQ(postOnce(log(), batchBody({event("e", 1)}, {}, {}).dump()).status, 200);
}

class CollectorConnectionCapTest : public CollectorTransportTest {
 protected:
  static CollectorServer::Options oneAtATime() {
    CollectorServer::Options o = options(300ms, 300ms);
    o.maxConnections = 1;
    return o;
  }
  CollectorConnectionCapTest() : CollectorTransportTest(oneAtATime()) {}
};

TEST_F(CollectorConnectionCapTest, AConnectionOverTheCapWaitsUntilAnotherCloses) {
  // The silent one holds the only place until its deadline; then the waiting request is served.
  RawConnection silent(server_.port(), false);
  const HttpAnswer a = postOnce(log(), batchBody({event("e", 1)}, {}, {}).dump());
  EXPECT_EQ(a.status, 200) << a.error;
  EXPECT_TRUE(silent.closedWithin(5s));
}

TEST_F(CollectorTransportTest, CountsChunkFramingAsBodyAndExtensionsAndTrailersAsHead) {
  const std::string batch = backlog(1000);  // about 230 KB
  ASSERT_LT(batch.size(), kLimit / 4);
  std::string manyTrailers;
  for (int i = 0; i < 20; ++i) {
    manyTrailers += "X-T" + std::to_string(i) + ": " + std::string(1000, 't') + "\r\n";
  }
  expectAnswers(
      server_.port(), log(),
      {
          {"small extensions and a small trailer", "Transfer-Encoding: chunked\r\n",
           chunked(batch, 4000, ";a=b", "X-T: 1\r\n"), 200, ""},
          {"one-byte chunks: 230 KB of payload, 1.4 MB as sent", "Transfer-Encoding: chunked\r\n",
           chunked(batch, 1), 413, "body too large"},
          {"extensions that together pass the head limit", "Transfer-Encoding: chunked\r\n",
           chunked(batch, 4000, ";e=" + std::string(400, 'e'), ""), 431, "request head too large"},
          {"trailer fields that together pass the head limit", "Transfer-Encoding: chunked\r\n",
           chunked(batch, 4000, "", manyTrailers), 431, "request head too large"},
          {"one trailer field longer than the head limit", "Transfer-Encoding: chunked\r\n",
           chunked(batch, 4000, "", "X-T: " + std::string(40'000, 't') + "\r\n"), 431,
           "request head too large"},
          {"two Host fields", "Host: other.collector.localhost\r\nContent-Length: 2\r\n", "{}", 400,
           "malformed request"},
      });
}

TEST_F(CollectorTransportTest, ARefusedDeviceIdEndsTheConnection) {
  RawConnection connection(server_.port());
  const std::string forged = server_.url(
      appKey_, "log",
      "appkey=" + appKey_ + "&sdkversion=4.1.0&Appversion=2.5&userid=" + userId_ +
          "&deviceId=" + encryptMessage(kDevice, "not the password").value());
  // An empty body, so the request is whole when it is refused.
  connection.send(postHead(forged, "Content-Length: 0\r\n"));
  const HttpAnswer a = connection.answer();
  EXPECT_EQ(a.status, 403) << a.error;
  // The next forgery needs a new connection: this one is closed after the answer.
  EXPECT_TRUE(connection.closedWithin(5s));
}

// Polls `done` until it holds or five seconds pass: for what the server does on its own threads.
template <typename Condition>
bool eventually(Condition done) {
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class CollectorBodyBudgetTest : public CollectorTransportTest {
 protected:
  static CollectorServer::Options budgeted() {
    CollectorServer::Options o = options(10s, 60s);
    o.spoolMemoryBytes = 32 * 1024;
    o.bodyMemoryBytes = 64 * 1024;
    return o;
  }
  CollectorBodyBudgetTest() : CollectorTransportTest(budgeted()) {}

  // A batch of about 60 KB whose events are named after `name`.
  static std::string batch(const std::string& name) {
    std::vector<json> list;
    for (int i = 0; i < 300; ++i) list.push_back(event(name, i));
    return batchBody(std::move(list), {}, {}).dump(1);
  }
};

TEST_F(CollectorBodyBudgetTest, BodiesShareOneBudgetThatComesBackWhenTheirRequestsEnd) {
  CollectorServer& server = server_.server();
  const std::string body = batch("cut");
  auto head = [&](const std::string& b) {
    return postHead(log(), "Content-Length: " + std::to_string(b.size()) + "\r\n");
  };
  {
    // A connection cut halfway through its body gives its memory back.
    RawConnection cut(server_.port());
    cut.send(head(body) + body.substr(0, 20'000));
    ASSERT_TRUE(eventually([&] { return server.bodyMemoryHeld() > 0; }));
  }
  EXPECT_TRUE(eventually([&] { return server.bodyMemoryHeld() == 0; }));

  // Four bodies of 60 KB, each allowed 32 KiB in memory, against a budget of 64 KiB: some go to
  // the file, and every one is stored whole.
  std::vector<std::unique_ptr<RawConnection>> connections;
  std::vector<std::string> bodies;
  for (int i = 0; i < 4; ++i) {
    bodies.push_back(batch("c" + std::to_string(i)));
    connections.push_back(std::make_unique<RawConnection>(server_.port()));
    connections.back()->send(head(bodies.back()) + bodies.back().substr(0, 40'000));
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_LE(server.bodyMemoryHeld(), 64u * 1024);
    connections[i]->send(std::string_view(bodies[i]).substr(40'000));
    EXPECT_EQ(connections[i]->answer().status, 200);
  }
  EXPECT_EQ(server_.store().dump()["events"].size(), 4u * 300);
  // Each answered request gave back what it held before its answer left.
  EXPECT_EQ(server.bodyMemoryHeld(), 0u);
}

}  // namespace
}  // namespace vexora::collector::test
