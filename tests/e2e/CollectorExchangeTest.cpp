// The library's own addresses and service calls against the collector program, over real HTTPS.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "E2EAppTest.hpp"
#include "E2ECollector.hpp"
#include "core/StoredSettings.hpp"
#include "core/VX_Constant.hpp"
#include "core/encriptedURL.hpp"

namespace vexora {
namespace {

using nlohmann::json;
using test::E2ECollector;

// A random-byte source that always fails, so address building has no bytes to use.
bool failingSource(unsigned char*, std::size_t) { return false; }

// A registration body shaped like the one start-up sends; test 268 compares the collector's stored
// copy with it.
json registration() {
  return {{"time", {{"time", "10:00:00"}, {"date", "2025-03-01"}, {"time_e", "1740823200000"}}},
          {"device", {{"model", "x86_64"}, {"devDensity", 0}}},
          {"user", {{"idfa", ""}}},
          {"application", {{"key", "k"}, {"version", "3.0"}}},
          {"referrer", {{"utm_content", ""}}}};
}

// A full upload batch whose "time" member is the tick; the other sections are fixed so repeated
// batches differ only in tick and events.
json batch(const std::string& tick, json events) {
  return {
      {"time", {{"date", "2025-03-01"}, {"time", tick}, {"time_e", "1740823200000"}}},
      {"user", {{"id", "u"}, {"idfa", ""}, {"advertisingId", ""}, {"deviceId", "d"}, {"imei", ""}}},
      {"application", {{"key", "k"}, {"version", "3.0"}, {"channel", "Organic"}}},
      {"device", {{"model", "x86_64"}}},
      {"sessions",
       json::array({{{"date", "2025-03-01"}, {"time", "09:58:00"}, {"duration", "75"}}})},
      {"events", std::move(events)},
      {"windows", json::array()},
      {"flows", json::array({"Home", "Home$Shop"})},
      {"campaign",
       {{"channelId", "-1"}, {"clickId", ""}, {"id", "-1"}, {"name", ""}, {"paid", "-1"}}},
      {"misc",
       {{"custom_one", ""},
        {"custom_two", ""},
        {"custom_three", ""},
        {"custom_four", ""},
        {"custom_five", ""}}}};
}

// The event's count is also the last digit of its time, so counts 0 to 9 give distinct times such
// as "09:59:01".
json event(const std::string& name, int count) {
  return {{"name", name},
          {"date", "2025-03-01"},
          {"time", "09:59:0" + std::to_string(count)},
          {"params", json::array({{{"item", "sword"}, {"price", 4.5}}})},
          {"duration", "0"},
          {"count", count}};
}

// Adds registration through the real configuration address on top of the shared end-to-end
// fixture.
class CollectorExchangeTest : public test::E2EAppTest {
 protected:
  // Stores the returned user id where the library looks for it; with no answer it stores and
  // returns an empty id after recording a test failure.
  std::string registerInstallation() {
    const std::optional<json> answer = post(registration(),
                                            encriptedURL(appKey_, TypeAPIUrl::cofiguration));
    EXPECT_TRUE(answer && answer->value("success", false)) << (answer ? answer->dump() : "nil");
    const std::string userId = answer ? answer->value("userId", "") : "";
    setUserDefault(VX_Constant::kVX_USER_ID, userId);
    return userId;
  }
};

// Registering the same device twice must give the same id and leave exactly one installation
// record; a key the collector never issued is refused with success false rather than a transport
// failure.
TEST_F(CollectorExchangeTest, RegistrationGivesAStableUserIdAndAnUnknownAppIsRefused) {
  const std::string userId = registerInstallation();
  ASSERT_FALSE(userId.empty());
  EXPECT_EQ(registerInstallation(), userId);
  const json installations = held("installations");
  ASSERT_EQ(installations.size(), 1u);
  EXPECT_EQ(installations[0]["deviceId"], VX_Constant::kDEVICE_ID());
  EXPECT_EQ(installations[0]["appVersion"], "3.0");
  EXPECT_EQ(installations[0]["registration"], registration());

  const std::optional<json> refused = post(registration(),
                                           encriptedURL("nosuchapp", TypeAPIUrl::cofiguration));
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->at("success"), false);
}

// The answer carries the texts given to addApp ("one" and "three") and empty strings for the other
// three custom fields.
TEST_F(CollectorExchangeTest, ABatchIsStoredOnceAndAnsweredWithTheAppsTexts) {
  registerInstallation();
  const json first = batch("10:00:00", json::array({event("level_up", 1)}));
  const std::optional<json> answer = post(first, encriptedURL(appKey_, TypeAPIUrl::event));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, json({{"success", true},
                           {"custom_one", "one"},
                           {"custom_two", ""},
                           {"custom_three", "three"},
                           {"custom_four", ""},
                           {"custom_five", ""}}));

  // The same batch again, and a later tick that still carries it with one more event.
  EXPECT_EQ(post(first, encriptedURL(appKey_, TypeAPIUrl::event))->at("success"), true);
  // The later batch repeats the first event and adds one more, so a collector that kept duplicates
  // would hold three events instead of two.
  const json later = batch("10:00:30", json::array({event("level_up", 1), event("purchase", 2)}));
  EXPECT_EQ(post(later, encriptedURL(appKey_, TypeAPIUrl::event))->at("success"), true);

  // Three accepted posts end with two events, one session and two flows: the repeated records are
  // kept only once.
  const json events = held("events");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["name"], "level_up");
  EXPECT_EQ(events[0]["params"], event("level_up", 1)["params"]);
  EXPECT_EQ(events[1]["count"], 2);
  EXPECT_EQ(held("sessions").size(), 1u);
  EXPECT_EQ(held("flows").size(), 2u);
}

// Each post for the same user replaces the stored token, so the last one sent ("fcm-2") is what
// the installation holds.
TEST_F(CollectorExchangeTest, TheLatestPushTokenIsKept) {
  const std::string userId = registerInstallation();
  for (const char* token : {"fcm-1", "fcm-2"}) {
    const json body = {{"user", userId}, {"token", token}, {"appkey", appKey_}};
    const std::optional<json> answer = post(body, encriptedURL(appKey_, TypeAPIUrl::firebase));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, json({{"success", true}}));
  }
  EXPECT_EQ(held("installations")[0]["token"], "fcm-2");
}

// Each bad request must get success false with its own reason, and after all of them neither
// batches nor events are held.
TEST_F(CollectorExchangeTest, BadInputIsRefusedWithAReasonAndNothingIsKept) {
  registerInstallation();
  const std::string address = encriptedURL(appKey_, TypeAPIUrl::event);
  // Ten is the length of "&deviceId=", so this is the first character of the device id value.
  const std::size_t at = address.find("&deviceId=") + 10;
  std::string tampered = address;
  // Swaps between 'A' and 'B' so the character always changes, whatever it was.
  tampered[at] = tampered[at] == 'A' ? 'B' : 'A';
  json wrongType = batch("10:00:00", json::array({event("e", 1)}));
  wrongType["events"][0]["count"] = "1";
  json missing = batch("10:00:00", json::array());
  missing.erase("events");
  json huge = batch("10:00:00", json::array());
  const std::size_t eventBytes = event("bulk", 1).dump(2).size();
  // Adds floor(limit / size) + 1 events, each at least as large as the measured one, so the
  // pretty-printed body must pass the limit; the next assert confirms it.
  for (std::size_t i = 0; i <= E2ECollector::kMaxBodyBytes / eventBytes; ++i) {
    huge["events"].push_back(event("bulk", static_cast<int>(i)));
  }
  ASSERT_GT(huge.dump(2).size(), E2ECollector::kMaxBodyBytes);

  struct Case {
    const char* what;
    json body;
    std::string address;
    std::string reason;
  };
  const Case cases[] = {
      {"not an object", json::array({1, 2}), address, "body is not a JSON object"},
      {"missing member", missing, address, "missing member: events"},
      {"wrong type", wrongType, address, "wrong type: events[0].count must be an integer"},
      {"unknown app", batch("10:00:00", json::array()),
       encriptedURL("nosuchapp", TypeAPIUrl::event), "unknown app key"},
      {"device id that does not verify", batch("10:00:00", json::array()), tampered,
       "deviceId does not verify"},
      {"body over the limit", huge, address, "body too large"},
  };
  // SCOPED_TRACE labels any failure with the case's name, since all cases share one loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<json> answer = post(c.body, c.address);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, json({{"success", false}, {"reason", c.reason}}));
  }
  EXPECT_TRUE(held("batches").empty());
  EXPECT_TRUE(held("events").empty());
}

// When the random source fails, encriptedURL gives an empty address instead of one built without
// random bytes.
TEST_F(CollectorExchangeTest, WithoutRandomBytesNoAddressIsBuiltAndNothingIsSent) {
  registerInstallation();
  const std::string address = encriptedURL(appKey_, TypeAPIUrl::event, &failingSource);
  EXPECT_EQ(address, "");
  console_.clear();
  // The call ends like any exchange that fails: no answer, and libcurl's description printed.
  EXPECT_EQ(post(batch("10:00:00", json::array({event("e", 1)})), address), std::nullopt);
  // One console line: the printed description of the failed exchange, with the console cleared
  // just before so registration's lines don't count.
  EXPECT_EQ(console_.lines().size(), 1u);
  EXPECT_TRUE(held("batches").empty());
}

}  // namespace
}  // namespace vexora
