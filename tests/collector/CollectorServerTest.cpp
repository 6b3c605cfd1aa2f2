// The collector over real HTTPS on loopback, with a plain libcurl client.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "CollectorTestServer.hpp"
#include "core/MessageEncryption.hpp"

namespace vexora::collector::test {
namespace {

using nlohmann::json;

// The plain device id the helpers encrypt into each request unless a test passes another device.
constexpr const char* kDevice = "A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF0123456789AB";

// Each test gets a running server and an app "demo" whose misc slots 0 and 2 are set. They come
// back as custom_one "blue" and custom_three "42" in a batch answer.
class CollectorServerTest : public ::testing::Test {
 protected:
  CollectorServerTest() {
    MiscChanges misc;
    misc[0] = "blue";
    misc[2] = "42";
    appKey_ = server_.store().addApp("demo", misc);
  }

  // Registers the device for the fixture's app and returns its userId, or "" when the answer has
  // none. A wrong status is recorded without ending the test.
  std::string registerDevice(const std::string& device = kDevice) {
    const HttpAnswer a = postOnce(server_.address(appKey_, "new", "", device),
                                  registrationBody().dump(2));
    EXPECT_EQ(a.status, 200) << a.body << a.error;
    return a.json().value("userId", "");
  }

  // Posts a batch to the log endpoint, with the user id and device in the address.
  HttpAnswer sendBatch(const json& body, const std::string& userId,
                       const std::string& device = kDevice) {
    return postOnce(server_.address(appKey_, "log", userId, device), body.dump(2));
  }

  CollectorTestServer server_;
  std::string appKey_;
};

// A user id is fixed per app and device. The same device twice gets the same id, while another
// device or another app gets a new one, so three installations are stored.
TEST_F(CollectorServerTest, RegistrationGivesOneStableUserIdPerAppAndDevice) {
  const std::string first = registerDevice();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(registerDevice(), first);
  EXPECT_NE(registerDevice("another-device"), first);

  const std::string otherApp = server_.store().addApp("other", {});
  const HttpAnswer a = postOnce(server_.address(otherApp, "new", "", kDevice),
                                registrationBody().dump());
  ASSERT_EQ(a.status, 200);
  EXPECT_NE(a.json()["userId"], first);

  const json held = server_.store().dump();
  ASSERT_EQ(held["installations"].size(), 3u);
  EXPECT_EQ(held["installations"][0]["deviceId"], kDevice);
  EXPECT_EQ(held["installations"][0]["appVersion"], "2.5");
  // The body was read as sent, although its header field names a compression.
  EXPECT_EQ(held["installations"][0]["registration"], registrationBody());
}

TEST_F(CollectorServerTest, AnUnknownAppKeyIsRefusedWithSuccessFalse) {
  const HttpAnswer a = postOnce(server_.address("nosuchapp", "new", "", kDevice),
                                registrationBody().dump());
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(a.json(), json({{"success", false}, {"reason", "unknown app key"}}));
}

// Encrypts repeatedly until the result holds a '+', up to 200 tries, relying on each call giving a
// different result. The query is then built by hand so the '+' reaches the server unchanged and
// must not be read as a space.
TEST_F(CollectorServerTest, ReadsTheDeviceIdCharacterForCharacterPlusSignsIncluded) {
  std::string value;
  for (int i = 0; i < 200 && value.find('+') == std::string::npos; ++i) {
    value = encryptMessage(kDevice, "v").value();
  }
  ASSERT_NE(value.find('+'), std::string::npos);
  const std::string url = server_.url(
      appKey_, "new", "appkey=" + appKey_ + "&sdkversion=4.1.0&Appversion=2.5&deviceId=" + value);
  const HttpAnswer a = postOnce(url, registrationBody().dump());
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(server_.store().dump()["installations"][0]["deviceId"], kDevice);
}

// A batch is stored once. An exact resend adds nothing, and a later tick that still carries the
// same records adds only its new event, so there are 3 events, 1 session, 2 flows and 2 batches.
TEST_F(CollectorServerTest, StoresABatchOnceAndAnswersWithTheAppsTexts) {
  const std::string userId = registerDevice();
  const json batch = batchBody({event("level_up", 1), event("purchase", 2)},
                               {session("09:00:00", "95")}, {"Home", "Home$Shop"});
  const HttpAnswer a = sendBatch(batch, userId);
  ASSERT_EQ(a.status, 200) << a.body;
  // The five custom texts come from the app's misc, with "" for slots that were never set.
  EXPECT_EQ(a.json(), json({{"success", true},
                            {"custom_one", "blue"},
                            {"custom_two", ""},
                            {"custom_three", "42"},
                            {"custom_four", ""},
                            {"custom_five", ""}}));

  // The same batch again, then a later tick that still carries it and one new event.
  EXPECT_EQ(sendBatch(batch, userId).status, 200);
  const json later = batchBody({event("level_up", 1), event("purchase", 2), event("level_up", 2)},
                               {session("09:00:00", "95")}, {"Home", "Home$Shop"}, "10:00:30");
  EXPECT_EQ(sendBatch(later, userId).status, 200);

  const json held = server_.store().dump();
  ASSERT_EQ(held["events"].size(), 3u);
  EXPECT_EQ(held["events"][0]["params"], event("level_up", 1)["params"]);
  // events[2] is the one new record, level_up with count 2.
  EXPECT_EQ(held["events"][2]["count"], 2);
  EXPECT_EQ(held["sessions"].size(), 1u);
  EXPECT_EQ(held["flows"].size(), 2u);
  EXPECT_EQ(held["batches"].size(), 2u);  // the exact resend adds no batch either
  EXPECT_EQ(held["batches"][0]["context"]["campaign"]["channelId"], "-1");
}

// The second token replaces the first on the same installation.
TEST_F(CollectorServerTest, KeepsTheLatestPushToken) {
  const std::string userId = registerDevice();
  for (const char* token : {"token-1", "token-2"}) {
    const json body = {{"user", userId}, {"token", token}, {"appkey", appKey_}};
    const HttpAnswer a = postOnce(server_.address(appKey_, "fcmtoken", userId, kDevice),
                                  body.dump());
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.json(), json({{"success", true}}));
  }
  EXPECT_EQ(server_.store().dump()["installations"][0]["token"], "token-2");
}

TEST_F(CollectorServerTest, APushTokenSentBeforeRegistrationIsKept) {
  // No user id stored yet: the library sends "" in the address and the body.
  const json early = {{"user", ""}, {"token", "early"}, {"appkey", appKey_}};
  // With an empty user id the token is kept on the installation found by app and device, which
  // registration later reuses.
  HttpAnswer a = postOnce(server_.address(appKey_, "fcmtoken", "", kDevice), early.dump());
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json(), json({{"success", true}}));

  // Registration afterwards finds the same installation, token and all.
  const std::string userId = registerDevice();
  json held = server_.store().dump()["installations"];
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0]["userId"], userId);
  EXPECT_EQ(held[0]["token"], "early");
  EXPECT_EQ(held[0]["registration"], registrationBody());

  // A user id the collector never gave the device still names no installation.
  const json stale = {{"user", "nobody"}, {"token", "stale"}, {"appkey", appKey_}};
  a = postOnce(server_.address(appKey_, "fcmtoken", "nobody", kDevice), stale.dump());
  // A user id that was never issued is refused with 404, and the earlier token stays.
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(a.json(), json({{"success", false}, {"reason", "unknown installation"}}));
  EXPECT_EQ(server_.store().dump()["installations"][0]["token"], "early");
}

// Each body disagrees with an address that names userId: another user's id, another app's key, or
// an empty user. All are refused with 403, and no installation gets a token.
TEST_F(CollectorServerTest, APushTokenBodyNamingAnotherInstallationIsRefused) {
  const std::string userId = registerDevice();
  const std::string other = registerDevice("another-device");
  const std::string otherApp = server_.store().addApp("other", {});
  const std::string address = server_.address(appKey_, "fcmtoken", userId, kDevice);
  const json cases[] = {
      {{"user", other}, {"token", "t"}, {"appkey", appKey_}},
      {{"user", userId}, {"token", "t"}, {"appkey", otherApp}},
      {{"user", ""}, {"token", "t"}, {"appkey", appKey_}},
  };
  for (const json& body : cases) {
    SCOPED_TRACE(body.dump());
    const HttpAnswer a = postOnce(address, body.dump());
    EXPECT_EQ(a.status, 403);
    EXPECT_EQ(a.json(), json({{"success", false},
                              {"reason", "body names another installation than the address"}}));
  }
  const json held = server_.store().dump();
  for (const json& installation : held["installations"]) {
    EXPECT_TRUE(installation["token"].is_null());
  }
}

TEST(CollectorServerStreamTest, ALongBacklogIsKeptWholeOrNotAtAll) {
  // Allows bodies up to 64 MiB, the same value the next test gives maxBodyBytes, so the
  // 40000-event body is not refused for size.
  CollectorTestServer server(64u << 20);
  const std::string appKey = server.store().addApp("demo", {});
  const HttpAnswer registered = postOnce(server.address(appKey, "new", "", kDevice),
                                         registrationBody().dump());
  const std::string userId = registered.json().value("userId", "");
  const std::string log = server.address(appKey, "log", userId, kDevice);

  // Well past what a batch keeps in memory before it spools to disk.
  constexpr int kEvents = 40000;
  json body = batchBody({}, {}, {"Home"});
  for (int i = 0; i < kEvents; ++i) body["events"].push_back(event("level_up", i));
  json broken = body;
  // Only the last of 40000 records is wrong, so the refusal shows the whole body is checked before
  // anything is written; the reason names index 39999.
  broken["events"][kEvents - 1]["count"] = "many";
  json tickLater = body;
  tickLater["time"]["time"] = "10:00:30";
  const std::string text = tickLater.dump();

  struct Case {
    const char* what;
    std::string body;
    long status;
    std::string reason;
  };
  const Case refused[] = {
      {"its last record is wrong", broken.dump(), 400,
       "wrong type: events[" + std::to_string(kEvents - 1) + "].count must be an integer"},
      {"it is cut short", text.substr(0, text.size() - 2), 400, "body is not JSON"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    const HttpAnswer a = postOnce(log, c.body);
    EXPECT_EQ(a.status, c.status) << a.error;
    EXPECT_EQ(a.json(), json({{"success", false}, {"reason", c.reason}}));
    EXPECT_TRUE(server.store().dump()["events"].empty());
  }
  EXPECT_EQ(postOnce(log, body.dump()).status, 200);
  EXPECT_EQ(postOnce(log, text).status, 200);  // the same backlog, a tick later
  const json held = server.store().dump();
  EXPECT_EQ(held["events"].size(), static_cast<std::size_t>(kEvents));
  // Each event's count is its index, so the last holds 39999.
  EXPECT_EQ(held["events"][kEvents - 1]["count"], kEvents - 1);
  EXPECT_EQ(held["flows"].size(), 1u);
}

// While a large batch is stored, held between two of its parts, another installation's small
// batch is admitted, stored and answered; the large one is answered once all of it is stored.
TEST(CollectorServerStreamTest, ASmallBatchIsAnsweredWhileALargeOneIsStored) {
  std::promise<void> halfWay;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> parts{0};
  CollectorStore::Options storeOptions;
  // With parts of 1000 records, the 10000-event backlog is stored in ten parts. The hook runs
  // between parts, and its first call signals halfWay and blocks until released.
  storeOptions.partRecords = 1000;
  storeOptions.betweenParts = [&] {
    if (++parts == 1) {
      halfWay.set_value();
      released.wait();
    }
  };
  CollectorServer::Options options;
  options.maxBodyBytes = 64u << 20;
  // Two workers, so the small batch has a worker while the other is held inside the large store.
  options.workers = 2;
  CollectorTestServer server(options, storeOptions);
  const std::string appKey = server.store().addApp("demo", {});
  auto logFor = [&](const std::string& device) {
    const HttpAnswer registered = postOnce(server.address(appKey, "new", "", device),
                                           registrationBody().dump());
    return server.address(appKey, "log", registered.json().value("userId", ""), device);
  };
  const std::string bigLog = logFor("big-device");
  const std::string smallLog = logFor("small-device");
  json backlog = batchBody({}, {}, {});
  for (int i = 0; i < 10000; ++i) backlog["events"].push_back(event("backlog", i));

  auto big = std::async(std::launch::async, [&] { return postOnce(bigLog, backlog.dump()); });
  // Deadlines for a failure only.
  ASSERT_EQ(halfWay.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  auto small = std::async(std::launch::async, [&] {
    return postOnce(smallLog, batchBody({event("small", 1)}, {}, {}).dump());
  });
  // The small batch must be answered within 60 s while the large one, checked at that moment,
  // still has no answer.
  const bool answered = small.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  const bool bigAnswered = big.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  // Released before the checks so the large request can finish; otherwise big.get() would wait on
  // the held part forever.
  release.set_value();
  EXPECT_TRUE(answered);
  EXPECT_FALSE(bigAnswered);
  EXPECT_EQ(small.get().status, 200);
  EXPECT_EQ(big.get().status, 200);
  // The 10000 backlog events and the one small event.
  EXPECT_EQ(server.store().dump()["events"].size(), 10001u);
}

TEST(CollectorServerStreamTest, ARegistrationBodyHasItsOwnLimit) {
  // A batch may be far larger; a registration body is refused past the small-body bound.
  CollectorTestServer server(64u << 20);
  const std::string appKey = server.store().addApp("demo", {});
  const std::string body = registrationBody().dump();
  // Padding with spaces brings the body to exactly the limit, which is accepted; one byte more is
  // refused with 413, and only the first installation is stored.
  const std::size_t limit = CollectorService::kMaxSmallBodyBytes;
  const HttpAnswer atLimit = postOnce(server.address(appKey, "new", "", kDevice),
                                      body + std::string(limit - body.size(), ' '));
  EXPECT_EQ(atLimit.status, 200) << atLimit.error;
  const HttpAnswer past = postOnce(server.address(appKey, "new", "", "other-device"),
                                   body + std::string(limit + 1 - body.size(), ' '));
  EXPECT_EQ(past.status, 413) << past.error;
  EXPECT_EQ(past.json(), json({{"success", false}, {"reason", "body too large"}}));
  EXPECT_EQ(server.store().dump()["installations"].size(), 1u);
}

TEST_F(CollectorServerTest, RefusesBadInputWithAReasonAndWritesNothing) {
  const std::string userId = registerDevice();
  // Taken before the bad requests so the end can show that none of them wrote anything.
  const json before = server_.store().dump();
  const std::string good = batchBody({event("e", 1)}, {}, {"A"}).dump();
  const std::string log = server_.address(appKey_, "log", userId, kDevice);
  json wrongCount = batchBody({event("e", 1)}, {}, {});
  wrongCount["events"][0]["count"] = "1";
  json noFlows = batchBody({}, {}, {});
  noFlows.erase("flows");
  json badFlow = batchBody({}, {}, {});
  badFlow["flows"] = json::array({1});
  json badParams = batchBody({event("e", 1)}, {}, {});
  badParams["events"][0]["params"] = json::array({"x"});
  // A hand-built query whose deviceId is added per case; "v" is the password the test server
  // accepts, as the "other password" case with "w" shows.
  const std::string query = "appkey=" + appKey_ + "&userid=" + userId + "&deviceId=";
  const std::string device = encryptMessage(kDevice, "v").value();

  struct Case {
    const char* what;
    std::string url;
    std::string body;
    long status;
    std::string reason;
  };
  // Covers body faults, unknown app, installation or endpoint, host and query faults, and the size
  // limit. Each case gives its status and exact reason.
  const Case cases[] = {
      {"not JSON", log, "{\"time\":", 400, "body is not JSON"},
      {"not an object", log, "[1, 2]", 400, "body is not a JSON object"},
      {"missing member", log, noFlows.dump(), 400, "missing member: flows"},
      {"wrong type", log, wrongCount.dump(), 400, "wrong type: events[0].count must be an integer"},
      {"flow not a text", log, badFlow.dump(), 400, "wrong type: flows[0] must be a text"},
      {"params not objects", log, badParams.dump(), 400,
       "wrong type: events[0].params must hold objects"},
      {"nested too deeply", log, "{\"x\":" + std::string(100, '[') + std::string(100, ']') + "}",
       400, "body nested too deeply"},
      {"unknown app", server_.address("zzz", "log", userId, kDevice), good, 404, "unknown app key"},
      {"unknown user", server_.address(appKey_, "log", "nobody", kDevice), good, 404,
       "unknown installation"},
      {"other device", server_.address(appKey_, "log", userId, "other"), good, 404,
       "unknown installation"},
      {"host names another app", server_.url("zzz", "log", query + device), good, 400,
       "host does not name the app key"},
      {"no device id", server_.url(appKey_, "log", "appkey=" + appKey_ + "&userid=" + userId), good,
       400, "missing query member: deviceId"},
      {"device id tampered", server_.url(appKey_, "log", query + "B" + device.substr(1)), good, 403,
       "deviceId does not verify"},
      {"other password", server_.url(appKey_, "log", query + encryptMessage(kDevice, "w").value()),
       good, 403, "deviceId does not verify"},
      {"repeated member", server_.url(appKey_, "log", query + device + "&appkey=" + appKey_), good,
       400, "repeated query member"},
      {"no user id", server_.url(appKey_, "log", "appkey=" + appKey_ + "&deviceId=" + device), good,
       400, "missing query member: userid"},
      {"unknown endpoint", server_.url(appKey_, "other", query + device), good, 404,
       "no such endpoint"},
      {"over the size limit", log, std::string((1u << 20) + 1, ' '), 413, "body too large"},
      {"empty token", server_.address(appKey_, "fcmtoken", userId, kDevice),
       json({{"user", userId}, {"token", ""}, {"appkey", appKey_}}).dump(), 400, "empty token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpAnswer a = postOnce(c.url, c.body);
    EXPECT_EQ(a.status, c.status) << a.error;
    EXPECT_EQ(a.json(), json({{"success", false}, {"reason", c.reason}}));
  }
  // Announced as too large, it is refused before the client sends it.
  const HttpAnswer announced = postOnce(log, std::string((1u << 20) + 1, ' '),
                                        {"Content-Type: application/json", "Expect: 100-continue"});
  // With "Expect: 100-continue" and an over-limit length, the server answers 413 from the head
  // alone.
  EXPECT_EQ(announced.status, 413) << announced.error;
  EXPECT_EQ(announced.json(), json({{"success", false}, {"reason", "body too large"}}));
  EXPECT_EQ(server_.store().dump(), before);
}

// Six devices each send three ticks in parallel. Every tick has its own time and event, so 18
// batches and 18 events are stored.
TEST_F(CollectorServerTest, ManyInstallationsUploadAtOnce) {
  constexpr int kDevices = 6;
  std::vector<std::string> users;
  for (int i = 0; i < kDevices; ++i) users.push_back(registerDevice("device-" + std::to_string(i)));
  std::vector<std::thread> threads;
  // Each thread writes only slots i*3 to i*3+2, so the threads never write the same element.
  std::vector<long> statuses(kDevices * 3);
  for (int i = 0; i < kDevices; ++i) {
    threads.emplace_back([&, i] {
      for (int tick = 0; tick < 3; ++tick) {
        const json body = batchBody({event("e", tick)}, {}, {"S" + std::to_string(i)},
                                    "10:00:0" + std::to_string(tick));
        statuses[i * 3 + tick] = sendBatch(body, users[i], "device-" + std::to_string(i)).status;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const long s : statuses) EXPECT_EQ(s, 200);
  const json held = server_.store().dump();
  EXPECT_EQ(held["events"].size(), static_cast<std::size_t>(kDevices * 3));
  EXPECT_EQ(held["batches"].size(), static_cast<std::size_t>(kDevices * 3));
}

}  // namespace
}  // namespace vexora::collector::test
