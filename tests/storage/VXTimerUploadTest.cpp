/*
 * Tests VXTimer's periodic upload, in which each tick fetches stored events, sessions and user
 * flows from VXOfflineStorage, posts them as one JSON batch and, on a confirmed answer, stores the
 * answer's misc values and deletes exactly the records that batch carried. UploadTestBase supplies
 * the mock clock, console, stored settings, store and collector. Tests fire ticks either through
 * vx_StartTimer's 30-second schedule or directly through vx_TimerAction via tick(), then advance
 * the clock so the delayed deletes can run. The wire subclass sends over HTTPS to check header
 * fields, dead connections and addresses that cannot be sent.
 */
#include "storage/VXTimer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "UploadTestBase.hpp"
#include "context/VXDeviceModel.hpp"
#include "context/Vx_IDFA.hpp"
#include "core/BoundedJsonPrinter.hpp"
#include "core/StoredSettings.hpp"
#include "core/VXSettings.hpp"
#include "core/VX_Constant.hpp"
#include "storage/VXOfflineStorage.hpp"

namespace vexora {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;
using test::ReceivedRequest;
using test::ScriptedReply;
using test::uploadCollector;

// Each handled tick prints this prefix once; awaitLines counts it to know a tick has finished, and
// "nil" follows it when there was no usable answer.
constexpr const char* kAnswerLine = "Response from event hit api.............................. ";
// Printed after the answer line, followed by the exact body that was sent.
constexpr const char* kPayloadLine = "Parameters from Event hit api............................. ";

// 2026-03-01 23:59:50 in Berlin.
const platform::WallTime kLateEvening{seconds(1772405990)};

// Builds a record in stored form, with the count as text under countEvent; passing nullopt leaves
// the key out, and the upload then reports a count of 1.
json eventRecord(const std::string& name, json params, std::optional<std::string> count) {
  json event = {{"name", name},
                {"date", "2026-03-02"},
                {"time", "10:00:00"},
                {"duration", "0"},
                {"params", std::move(params)}};
  if (count) event["countEvent"] = *count;
  return event;
}

// Collects top-level keys so a test can compare the batch's field set regardless of values.
std::set<std::string> keysOf(const json& object) {
  std::set<std::string> keys;
  for (const auto& item : object.items()) keys.insert(item.key());
  return keys;
}

class VXTimerUploadTest : public test::UploadTestBase {
 protected:
  using UploadTestBase::UploadTestBase;

  // A snapshot of what the store still holds, used to check which records survived a tick's
  // deletes.
  struct Stored {
    std::vector<std::string> events;  // names
    std::size_t sessions = 0;
    std::vector<std::string> flows;
  };

  static Stored stored() {
    Stored s;
    for (const auto& e : VXOfflineStorage::vx_FetchAllStoredEvents().first) {
      // A record missing the name field shows up as an empty name rather than being skipped.
      s.events.push_back(e->textValue("vx_cName").value_or(""));
    }
    s.sessions = VXOfflineStorage::vx_FetchAllSessions().first.size();
    for (const auto& f : VXOfflineStorage::vx_FetchAllUserFlow().first) {
      s.flows.push_back(f->textValue("userFlow").value_or(""));
    }
    return s;
  }

  // One tick, as the timer makes it, then its answer handled.
  json tick() {
    // The count before firing lets the check below require exactly one new request from this tick.
    const std::size_t before = receivedCount();
    fireAndAwait([] { VXTimer::init()->vx_TimerAction(); }, kAnswerLine);
    const auto requests = received();
    if (requests.size() != before + 1) {
      // Returns null JSON instead of parsing some other body, so later checks fail rather than
      // describing the wrong request.
      ADD_FAILURE() << "expected one request, got " << requests.size() - before;
      return json();
    }
    return json::parse(requests.back().body);
  }

  // Two events, one 20-second session and two flows: the shared starting store for most tests.
  void storeAll() {
    // Params holding a single empty-key pair are sent as an empty array, and the count text "12"
    // goes out as the integer 12.
    VXOfflineStorage::vx_SaveEvent(eventRecord("open", {{"", ""}}, "12"));
    VXOfflineStorage::vx_SaveEvent(
        eventRecord("buy", json::array({{{"item", "sword"}, {"price", 4.5}}, {{"n", 1}}}), "3"));
    VXOfflineStorage::vx_SaveSession(
        {{"start_date", kLateEvening}, {"end_date", kLateEvening + seconds(20)}});
    VXOfflineStorage::vx_SaveUserFlow("Home");
    VXOfflineStorage::vx_SaveUserFlow("Home$Shop");
  }
};

TEST_F(VXTimerUploadTest, NothingStoredSendsAndPrintsNothing) {
  // With nothing stored, three intervals pass without a request or any console line, not even the
  // epoch lines.
  VXTimer::init()->vx_StartTimer();
  env.fastForwardBy(seconds(90));
  EXPECT_EQ(receivedCount(), 0u);
  EXPECT_TRUE(console.lines().empty());
}

TEST_F(VXTimerUploadTest, EveryThirtySecondsOneBatchCarriesEveryStoredRecord) {
  storeAll();
  VXOfflineStorage::vx_SaveEvent(eventRecord("uncounted", json::array(), std::nullopt));
  VXTimer::init()->vx_StartTimer();
  // Nothing goes out at 29 s; the tick fires when the 30th second elapses.
  env.fastForwardBy(seconds(29));
  EXPECT_EQ(receivedCount(), 0u);
  env.fastForwardBy(seconds(1));
  awaitLines(kAnswerLine, 1);

  const auto requests = received();
  ASSERT_EQ(requests.size(), 1u);
  const ReceivedRequest& request = requests[0];
  EXPECT_EQ(request.path, "/intf/a/1/log");
  EXPECT_EQ(
      request.target.rfind(
          "/intf/a/1/log?appkey=app1&sdkversion=4.1.0&Appversion=3.0&userid=u-1&deviceId=", 0),
      0u)
      << request.target;
  // The stored app key becomes the first label of the collector host.
  EXPECT_EQ(request.header("Host"), "app1." + VXSettings::collectorHost());
  EXPECT_EQ(request.header("Content-Type"), "application/json");

  const json body = json::parse(request.body);
  EXPECT_EQ(keysOf(body),
            (std::set<std::string>{"time", "user", "application", "device", "sessions", "events",
                                   "windows", "flows", "campaign", "misc"}));
  // 09:30:30 UTC on the manual clock is 10:30:30 in Berlin.
  EXPECT_EQ(body["time"],
            json({{"date", "2026-03-02"}, {"time", "10:30:30"}, {"time_e", "1772443830000"}}));
  EXPECT_EQ(body["user"], json({{"id", "u-1"},
                                {"idfa", Vx_IDFA::identifier()},
                                {"advertisingId", ""},
                                {"deviceId", VX_Constant::kDEVICE_ID()},
                                {"imei", ""}}));
  ASSERT_FALSE(body["user"]["idfa"].get<std::string>().empty());
  json application = body["application"];
  EXPECT_TRUE(application["installTime"].is_string());
  // installTime is only checked to be a string and is then removed, so the remaining fields can be
  // compared exactly.
  application.erase("installTime");
  EXPECT_EQ(application, json({{"key", "app1"},
                               {"version", "3.0"},
                               {"channel", "Organic"},
                               {"sdkVersion", "4.1.0"},
                               {"installSource", "com.example.shop"},
                               {"install_e", "1772443830000"}}));
  EXPECT_EQ(body["device"], VXDeviceModel::vx_GetDeviceParameters());
  EXPECT_EQ(body["sessions"],
            json::array({{{"date", "2026-03-01"}, {"time", "23:59:50"}, {"duration", "20"}}}));
  const json common = {{"date", "2026-03-02"}, {"time", "10:00:00"}, {"duration", "0"}};
  json open = common, buy = common, uncounted = common;
  open.update({{"name", "open"}, {"params", json::array()}, {"count", 12}});
  buy.update({{"name", "buy"},
              {"params", json::array({{{"item", "sword"}, {"price", 4.5}}, {{"n", 1}}})},
              {"count", 3}});
  // The record saved without countEvent goes out with count 1.
  uncounted.update({{"name", "uncounted"}, {"params", json::array()}, {"count", 1}});
  EXPECT_EQ(body["events"], json::array({open, buy, uncounted}));
  EXPECT_TRUE(body["events"][0]["count"].is_number_integer());
  EXPECT_EQ(body["windows"], json::array());
  EXPECT_EQ(body["flows"], json::array({"Home", "Home$Shop"}));
  EXPECT_EQ(
      body["campaign"],
      json({{"channelId", "-1"}, {"clickId", ""}, {"id", "-1"}, {"name", ""}, {"paid", "-1"}}));
  EXPECT_EQ(body["misc"], json({{"custom_one", ""},
                                {"custom_two", ""},
                                {"custom_three", ""},
                                {"custom_four", ""},
                                {"custom_five", ""}}));

  // In the order of the calls: two epoch texts, the payload, the address, then the answer.
  std::vector<std::string> prefixes;
  // Cuts each line at its first '-' or '.', dropping the variable values so only the order of
  // messages is compared.
  for (const auto& line : console.lines())
    prefixes.push_back(line.substr(0, line.find_first_of("-.")));
  EXPECT_EQ(prefixes,
            (std::vector<std::string>{
                "vexora epoch in mili", "vexora in mili string epoch  ", "vexora epoch in mili",
                "vexora in mili string epoch  ", "Param Events", "vexora configUrl",
                "vexora appkey", "Response from event hit api", "Parameters from Event hit api"}));
  // The console shows the text sent.
  EXPECT_EQ(console.lines().at(4), "Param Events..............\n " + received().back().body);
  // The payload line carries the same body that the collector received.
  EXPECT_EQ(console.lines().at(8), kPayloadLine + received().back().body);
}

TEST_F(VXTimerUploadTest, SessionDurationsAreWholeSecondsCutTowardZero) {
  struct Case {
    platform::Duration length;
    std::string duration;
  };
  // Durations are truncated toward zero: 59.9 s gives 59, −1.5 s gives −1, 0 gives 0.
  const Case cases[] = {
      {milliseconds(59900), "59"}, {milliseconds(-1500), "-1"}, {seconds(0), "0"}};
  for (const Case& c : cases) {
    VXOfflineStorage::vx_SaveSession(
        {{"start_date", kLateEvening}, {"end_date", kLateEvening + c.length}});
  }
  // 2025-12-31 23:59:50 in Berlin: the calendar year, though the week-based one is already 2026.
  const platform::WallTime newYearsEve{seconds(1767221990)};
  VXOfflineStorage::vx_SaveSession(
      {{"start_date", newYearsEve}, {"end_date", newYearsEve + seconds(30)}});

  const json body = tick();
  ASSERT_EQ(body["sessions"].size(), 4u);
  // The first three sessions come back in the order they were saved, each with its local start
  // time.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(body["sessions"][i]["duration"], cases[i].duration) << i;
    EXPECT_EQ(body["sessions"][i]["time"], "23:59:50");
  }
  EXPECT_EQ(body["sessions"][3],
            json({{"date", "2025-12-31"}, {"time", "23:59:50"}, {"duration", "30"}}));
}

TEST_F(VXTimerUploadTest, ConfirmedBatchStoresMiscAndDeletesExactlyWhatItCarried) {
  storeAll();
  // A confirming answer overwrites every misc setting: strings are stored, while a number, a null
  // or a missing key (custom_four, here preset to "old") each leave it empty.
  uploadCollector().reply(
      {200, R"({"success": true, "custom_one": "a", "custom_two": 5, "custom_three": null,
                                    "custom_five": "e"})"});
  setUserDefault(VX_Constant::MISC_CUSTOM_FOUR, "old");

  const std::size_t answers = console.count(kAnswerLine);
  // Called without waiting, so the records saved next land after the batch's fetch and must
  // survive its deletes.
  VXTimer::init()->vx_TimerAction();
  // Stored after the fetch: not in this batch, so its deletes must leave them.
  VXOfflineStorage::vx_SaveEvent(eventRecord("late", json::array(), "4"));
  VXOfflineStorage::vx_SaveSession(
      {{"start_date", kLateEvening}, {"end_date", kLateEvening + seconds(5)}});
  VXOfflineStorage::vx_SaveUserFlow("Shop");
  awaitLines(kAnswerLine, answers + 1);

  EXPECT_EQ(getUserDefault(VX_Constant::MISC_CUSTOM_ONE), "a");
  EXPECT_EQ(getUserDefault(VX_Constant::MISC_CUSTOM_TWO), "");
  EXPECT_EQ(getUserDefault(VX_Constant::MISC_CUSTOM_THREE), "");
  EXPECT_EQ(getUserDefault(VX_Constant::MISC_CUSTOM_FOUR), "");
  EXPECT_EQ(getUserDefault(VX_Constant::MISC_CUSTOM_FIVE), "e");

  // Events and sessions are deleted 700 ms after the answer, and flows by 1100 ms; at 699 ms all
  // three carried events are still there.
  env.fastForwardBy(milliseconds(699));
  EXPECT_EQ(stored().events.size(), 3u);
  EXPECT_EQ(stored().sessions, 2u);
  env.fastForwardBy(milliseconds(1));
  EXPECT_EQ(stored().events, std::vector<std::string>{"late"});
  EXPECT_EQ(stored().sessions, 1u);
  EXPECT_EQ(stored().flows.size(), 3u);
  env.fastForwardBy(milliseconds(400));
  EXPECT_EQ(stored().flows, std::vector<std::string>{"Shop"});

  // The next batch carries only what stayed, and the misc values of the last answer.
  const json next = tick();
  ASSERT_EQ(next["events"].size(), 1u);
  EXPECT_EQ(next["events"][0]["name"], "late");
  EXPECT_EQ(next["sessions"].size(), 1u);
  EXPECT_EQ(next["flows"], json::array({"Shop"}));
  EXPECT_EQ(next["misc"], json({{"custom_one", "a"},
                                {"custom_two", ""},
                                {"custom_three", ""},
                                {"custom_four", ""},
                                {"custom_five", "e"}}));
}

TEST_F(VXTimerUploadTest, OnlySessionsStoredDeletesThemAndLeavesTheOthersAlone) {
  // Only a session is stored; deleting it must not touch the empty event and flow kinds, and no
  // work is left pending.
  VXOfflineStorage::vx_SaveSession(
      {{"start_date", kLateEvening}, {"end_date", kLateEvening + seconds(3)}});
  const json body = tick();
  EXPECT_EQ(body["sessions"].size(), 1u);
  EXPECT_EQ(body["events"], json::array());
  EXPECT_EQ(body["flows"], json::array());
  env.fastForwardBy(milliseconds(700));
  EXPECT_EQ(stored().sessions, 0u);
  env.fastForwardBy(seconds(2));
  EXPECT_FALSE(env.hasPendingWork());
}

TEST_F(VXTimerUploadTest, AnythingButAConfirmationKeepsEveryRecordAndTheMiscValues) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    bool answered;
  };
  // answered is true when the answer was a JSON object and so is printed in place of "nil"; none
  // of these cases deletes records or changes misc values.
  const Case cases[] = {
      {"success false", {200, R"({"success": false, "custom_one": "x"})"}, true},
      {"success as text", {200, R"({"success": "true", "custom_one": "x"})"}, true},
      {"no success", {200, R"({"custom_one": "x"})"}, true},
      {"error status", {500, R"({"success": false})"}, true},
      {"HTML page", {502, "<html>bad gateway</html>", "text/html"}, false},
      {"no content", {204, ""}, false},
      {"list", {200, "[true]"}, false},
  };
  // Saved once, outside the loop: since nothing is deleted, every case's tick carries the same
  // records.
  storeAll();
  setUserDefault(VX_Constant::MISC_CUSTOM_ONE, "kept");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uploadCollector().reply(c.reply);
    console.clear();
    const json body = tick();
    EXPECT_EQ(body["events"].size(), 2u);
    EXPECT_EQ(body["sessions"].size(), 1u);
    EXPECT_EQ(body["flows"].size(), 2u);
    EXPECT_EQ(console.contains(std::string(kAnswerLine) + "nil"), !c.answered);
    EXPECT_EQ(console.count(kPayloadLine), 1u);
    // Two seconds outlast the delete delays, so any deletes would already have happened.
    env.fastForwardBy(seconds(2));
    EXPECT_EQ(stored().events.size(), 2u);
    EXPECT_EQ(stored().sessions, 1u);
    EXPECT_EQ(stored().flows.size(), 2u);
    EXPECT_EQ(getUserDefault(VX_Constant::MISC_CUSTOM_ONE), "kept");
  }
}

// An answer nested far too deep for a recursive printer: the line shows its first levels, and
// the answer still confirms the batch.
TEST_F(VXTimerUploadTest, ADeeplyNestedAnswerIsPrintedCutAndStillHandled) {
  for (const std::size_t depth : {std::size_t{100'000}, std::size_t{1'000'000}}) {
    SCOPED_TRACE(depth);
    storeAll();
    uploadCollector().reply(
        {200, R"({"success": true, "custom_one": "deep", "nested": )" + nestedArrays(depth) + "}"});
    console.clear();
    tick();
    // The printed answer keeps kMaxDepth − 1 levels of nesting and replaces deeper ones with
    // "[...]", yet custom_one is still stored and the batch is deleted.
    EXPECT_TRUE(console.contains(std::string(kAnswerLine) + R"({"custom_one":"deep","nested":)" +
                                 nestedArrays(BoundedJsonPrinter::kMaxDepth - 1, "[...]") +
                                 R"(,"success":true})"));
    EXPECT_EQ(getUserDefault(VX_Constant::MISC_CUSTOM_ONE), "deep");
    env.fastForwardBy(seconds(2));
    EXPECT_TRUE(stored().events.empty());
  }
}

// What the transport makes of the batches: over HTTPS to the program's scripted collector.
class VXTimerUploadWireTest : public VXTimerUploadTest {
 protected:
  // Same tests' helpers, but the batches travel over HTTPS to the scripted collector.
  VXTimerUploadWireTest() : VXTimerUploadTest(Transport::https) {}
};

// The collector keeps connections alive. A connection that dies unanswered or an answer framed
// wrongly costs its own tick only: the batch went out once, and the next answer is read as sent.
TEST_F(VXTimerUploadWireTest, ADeadConnectionOrAMisframedAnswerCostsOnlyItsOwnTick) {
  struct Tick {
    const char* name;
    ScriptedReply reply;
    bool answered;
    bool confirmed;
  };
  const Tick ticks[] = {
      {"refused", {200, R"({"success": false})"}, true, false},
      {"closed without an answer", ScriptedReply::closeWithoutAnswer(), false, false},
      {"204 with a body", {204, R"({"success": true})"}, false, false},
      {"confirmed", {200, R"({"success": true, "custom_one": "c1"})"}, true, true},
  };
  std::vector<ScriptedReply> replies;
  for (const Tick& t : ticks) replies.push_back(t.reply);
  // An extra reply is queued after the four ticks; if any tick sent its batch twice, the retry
  // would use the next reply, and the final request count would be off.
  replies.push_back({200, R"({"success": true, "custom_one": "resent"})"});
  uploadCollector().replyInTurn(replies);
  storeAll();
  for (const Tick& t : ticks) {
    SCOPED_TRACE(t.name);
    console.clear();
    const json body = tick();  // fails unless exactly one request went out
    ASSERT_TRUE(body.is_object());
    EXPECT_EQ(body["events"].size(), 2u);
    EXPECT_EQ(console.contains(std::string(kAnswerLine) + "nil"), !t.answered);
    env.fastForwardBy(seconds(2));
    // Only the confirmed tick deletes the events and stores custom_one; each earlier failure
    // leaves both untouched.
    EXPECT_EQ(stored().events.size(), t.confirmed ? 0u : 2u);
    EXPECT_EQ(getUserDefault(VX_Constant::MISC_CUSTOM_ONE), t.confirmed ? "c1" : "");
  }
  EXPECT_EQ(receivedCount(), std::size(ticks));
}

// Exactly the service call's two fields, the session's three, Host and Content-Length.
TEST_F(VXTimerUploadWireTest, ABatchCarriesOnlyTheFieldsItNeeds) {
  storeAll();
  tick();
  ASSERT_EQ(receivedCount(), 1u);
  // Header names are compared lowercase as a multiset, so a duplicated header field would also
  // fail.
  EXPECT_EQ(received()[0].headerNames(),
            (std::multiset<std::string>{"accept-encoding", "accept-language", "content-encoding",
                                        "content-length", "content-type", "host", "user-agent"}));
}

TEST_F(VXTimerUploadWireTest, AnAddressThatCannotBeSentLeavesTheRecordsForTheNextTick) {
  storeAll();
  // An app key with spaces cannot form a host label, so the tick prints "nil", sends nothing and
  // keeps every record.
  setUserDefault(VX_Constant::kAPP_KEY, "not a host label");
  VXTimer::init()->vx_StartTimer();
  env.fastForwardBy(seconds(30));
  awaitLines(kAnswerLine, 1);
  EXPECT_TRUE(console.contains(std::string(kAnswerLine) + "nil"));
  EXPECT_EQ(receivedCount(), 0u);

  setUserDefault(VX_Constant::kAPP_KEY, kAppKey);
  env.fastForwardBy(seconds(30));
  awaitLines(kAnswerLine, 2);
  ASSERT_EQ(receivedCount(), 1u);
  // After the key is restored, the next tick sends both events that the failed tick kept.
  EXPECT_EQ(json::parse(received()[0].body)["events"].size(), 2u);
}

// Two batches in flight at once, the second carrying one record more; whatever their answers, no
// record is lost and none is left twice.
TEST_F(VXTimerUploadTest, OverlappingUploadsNeitherLoseNorKeepRecordsTwice) {
  struct Case {
    const char* name;
    bool firstConfirmed;
    bool secondConfirmed;
    std::vector<std::string> left;
  };
  // The first batch carries first and second and the second carries first, second and third;
  // "after" is saved once both have been fetched, so it is never deleted.
  const Case cases[] = {
      {"both confirmed", true, true, {"after"}},
      {"first confirmed", true, false, {"third", "after"}},
      {"second confirmed", false, true, {"after"}},
      {"neither", false, false, {"first", "second", "third", "after"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the events between cases so each case starts from the same store.
    VXOfflineStorage::deleteMultipleObjects(platform::FetchRequest("VXOfflEvents"));
    uploadCollector().setScript([c](const ReceivedRequest& request) {
      // Batches are told apart by size: the first has two events and the second has three.
      const bool first = json::parse(request.body)["events"].size() == 2;
      const bool ok = first ? c.firstConfirmed : c.secondConfirmed;
      return ScriptedReply{200, ok ? R"({"success": true})" : R"({"success": false})"};
    });
    const std::size_t answers = console.count(kAnswerLine);
    VXOfflineStorage::vx_SaveEvent(eventRecord("first", json::array(), "1"));
    VXOfflineStorage::vx_SaveEvent(eventRecord("second", json::array(), "2"));
    VXTimer::init()->vx_TimerAction();
    VXOfflineStorage::vx_SaveEvent(eventRecord("third", json::array(), "3"));
    // Both ticks fetch before either answer is handled, so their batches overlap.
    VXTimer::init()->vx_TimerAction();
    VXOfflineStorage::vx_SaveEvent(eventRecord("after", json::array(), "4"));
    awaitLines(kAnswerLine, answers + 2);
    env.fastForwardBy(seconds(2));
    EXPECT_EQ(stored().events, c.left);
  }
}

TEST_F(VXTimerUploadTest, DamagedRecordsStillGoOutOrStayButNeverStopTheBatch) {
  // The count text "twelve" becomes 1 and the numeric params array goes out empty; a record
  // holding only a count sends empty strings for every other field.
  VXOfflineStorage::vx_SaveEvent(eventRecord("bad count", json::array({1, 2}), "twelve"));
  VXOfflineStorage::vx_SaveEvent(json{{"countEvent", "7"}});
  VXOfflineStorage::vx_SaveSession(
      {{"start_date", kLateEvening}, {"end_date", kLateEvening + seconds(8)}});
  VXOfflineStorage::vx_SaveSession(
      {{"start_date", kLateEvening}, {"end_date", kLateEvening + seconds(9)}});
  // A session that lost its end can't say how long it was.
  store.execute(
      R"(UPDATE "VXSessions" SET "end_date" = NULL WHERE rowid = (SELECT MAX(rowid) FROM "VXSessions"))");
  store.restart();

  const json body = tick();
  EXPECT_EQ(body["events"][0], json({{"name", "bad count"},
                                     {"date", "2026-03-02"},
                                     {"time", "10:00:00"},
                                     {"duration", "0"},
                                     {"params", json::array()},
                                     {"count", 1}}));
  EXPECT_EQ(body["events"][1], json({{"name", ""},
                                     {"date", ""},
                                     {"time", ""},
                                     {"duration", ""},
                                     {"params", json::array()},
                                     {"count", 7}}));
  // The session whose end was cleared is left out of the batch, and it must not be deleted either.
  ASSERT_EQ(body["sessions"].size(), 1u);
  EXPECT_EQ(body["sessions"][0]["duration"], "8");

  env.fastForwardBy(seconds(2));
  EXPECT_TRUE(stored().events.empty());
  EXPECT_EQ(stored().sessions, 1u) << "the session that was not sent must stay";
}

TEST_F(VXTimerUploadTest, AKindThatCannotBeFetchedIsNeitherSentNorDeleted) {
  storeAll();
  // With the flow table renamed, fetching flows fails and "Failed" is printed, while events and
  // sessions are still sent and deleted.
  store.execute(R"(ALTER TABLE "UserFlow" RENAME TO "UserFlowAside")");
  const json body = tick();
  EXPECT_TRUE(console.contains("Failed"));
  EXPECT_EQ(body["events"].size(), 2u);
  EXPECT_EQ(body["flows"], json::array());
  env.fastForwardBy(seconds(2));
  EXPECT_TRUE(stored().events.empty());
  EXPECT_EQ(stored().sessions, 0u);
  store.execute(R"(ALTER TABLE "UserFlowAside" RENAME TO "UserFlow")");
  // Renaming the table back shows that both flows were kept.
  EXPECT_EQ(stored().flows.size(), 2u);
}

}  // namespace
}  // namespace vexora
