#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/StoredSettings.hpp"
#include "platform/Platform.hpp"
#include "storage/VXOfflineStorage.hpp"
#include "support/CivilTime.hpp"
#include "support/CountingQueue.hpp"
#include "support/MockTimeEnvironment.hpp"
#include "support/ScopedAppHome.hpp"
#include "support/ScopedIcuDefaults.hpp"
#include "support/TemporaryStore.hpp"
#include "vexora/Vexora.hpp"

namespace vexora {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::ScopedIcuDefaults;

// Every stored event as the record the call handed to the store.
std::vector<json> storedEvents() {
  std::vector<json> events;
  for (const auto& r : VXOfflineStorage::vx_FetchAllStoredEvents().first) {
    json event = json::object();
    for (const auto& [key, attribute] : {std::pair{"name", "vx_cName"},
                                         {"date", "vx_cDate"},
                                         {"time", "vx_cTime"},
                                         {"duration", "vx_cDuration"},
                                         {"countEvent", "vx_count"}}) {
      if (auto text = r->textValue(attribute)) event[key] = *text;
    }
    if (auto params = r->transformableValue("vx_cParam")) event["params"] = *params;
    events.push_back(event);
  }
  return events;
}

std::vector<std::string> storedNamesAndCounts() {
  std::vector<std::string> out;
  for (const auto& e : storedEvents()) {
    out.push_back(e.value("name", "?") + "#" + e.value("countEvent", "?"));
  }
  return out;
}

// A fresh object store and fresh settings, both real files in a temporary home, on a manual
// clock at 2026-03-02 09:30:00 UTC, on a device in U.S. English and UTC.
class VexoraEvents : public testing::Test {
 protected:
  test::MockTimeEnvironment env;
  test::ScopedAppHome app;
  test::TemporaryStore store;
  ScopedIcuDefaults device{"en_US", "UTC"};

  // What the next launch finds: the same files, opened anew.
  void restart() {
    app.reopenUserDefaults();
    store.restart();
  }
};

json pair(const std::string& name, json value) { return {{"name", name}, {"value", value}}; }

struct RecordCase {
  const char* label;
  std::function<void()> call;
  const char* name;
  json params;
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.label; }

class StoredRecord : public VexoraEvents, public testing::WithParamInterface<RecordCase> {};

// The host calls at 09:30:00; the work item builds the record five seconds later.
TEST_P(StoredRecord, HoldsTheSixEntriesOfItsCall) {
  const auto& c = GetParam();
  ASSERT_EQ(getUserDefault("vexora_userId"), "");  // never configured: records all the same
  c.call();
  env.clock().advance(5s);
  env.runUntilIdle();
  auto events = storedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (json{{"name", c.name},
                             {"date", "2026-03-02"},
                             {"time", "09:30:05"},
                             {"duration", "0"},
                             {"params", c.params},
                             {"countEvent", "1"}}));
}

INSTANTIATE_TEST_SUITE_P(
    EveryCall, StoredRecord,
    testing::Values(
        // Not a list: the upload sends the simple event without parameters.
        RecordCase{"simple", [] { Vexora::vx_SimpleEvent("open"); }, "open",
                   json::object({{"", ""}})},
        RecordCase{
            "counting",
            [] {
              Vexora::vx_CountingEvent("buy", {{{"sku", "A1"}, {"qty", "2"}}, {{"coupon", "X"}}});
            },
            "buy", json::array({{{"qty", "2"}, {"sku", "A1"}}, {{"coupon", "X"}}})},
        RecordCase{"counting without parameters", [] { Vexora::vx_CountingEvent("buy", {}); },
                   "buy", json::array()},
        RecordCase{"computing", [] { Vexora::vx_ComputingEvent("score", "level", "7", "0.5"); },
                   "score", json::array({pair("level", "7"), pair("7", "0.5")})},
        RecordCase{"daily unique", [] { Vexora::vx_DailyUniqueEvent("visit", "P", "V"); }, "visit",
                   json::array({pair("P", "V")})},
        RecordCase{"permanent unique", [] { Vexora::vx_PermanentUniqueEvent("signup", "P", "V"); },
                   "signup", json::array({pair("P", "V")})},
        RecordCase{"custom unique", [] { Vexora::vx_CustomUniqueEvent("promo", "P", "V", 60); },
                   "promo", json::array({pair("P", "V")})},
        RecordCase{"revenue", [] { Vexora::vx_RevenueEvent(250); }, "_revenue",
                   json::array({pair("amount", 250)})},
        RecordCase{"age", [] { Vexora::vx_Age(30); }, "_age",
                   json::array({pair("campaignOpenId", "-1"), pair("partnerId", "-1"),
                                pair("_age", "30")})},
        RecordCase{"negative age", [] { Vexora::vx_Age(-4); }, "_age",
                   json::array({pair("campaignOpenId", "-1"), pair("partnerId", "-1"),
                                pair("_age", "-4")})},
        // Born a day later in the year than today: not yet 36.
        RecordCase{"birth date", [] { Vexora::vx_Age(std::string("03/03/1990")); }, "_age",
                   json::array({pair("campaignOpenId", "-1"), pair("partnerId", "-1"),
                                pair("_age", "35")})},
        // The last days of December belong to the calendar year, not the next week-based one.
        RecordCase{"birth date at the turn of the year",
                   [] { Vexora::vx_Age(std::string("30/12/2024")); }, "_age",
                   json::array({pair("campaignOpenId", "-1"), pair("partnerId", "-1"),
                                pair("_age", "1")})},
        RecordCase{"male", [] { Vexora::vx_Gender(vx_GenderType::male); }, "_gender",
                   json::array({pair("campaignOpenId", "-1"), pair("partnerId", "-1"),
                                pair("_gender", "Male")})},
        RecordCase{"female", [] { Vexora::vx_Gender(vx_GenderType::female); }, "_gender",
                   json::array({pair("campaignOpenId", "-1"), pair("partnerId", "-1"),
                                pair("_gender", "Female")})},
        RecordCase{"others", [] { Vexora::vx_Gender(vx_GenderType::others); }, "_gender",
                   json::array({pair("campaignOpenId", "-1"), pair("partnerId", "-1"),
                                pair("_gender", "Others")})}));

TEST_F(VexoraEvents, RevenueAmountIsStoredAsAnInteger) {
  Vexora::vx_RevenueEvent(-9007199254740993);
  env.runUntilIdle();
  const json value = storedEvents().at(0)["params"][0]["value"];
  EXPECT_TRUE(value.is_number_integer());
  EXPECT_EQ(value.get<std::int64_t>(), -9007199254740993);
}

TEST_F(VexoraEvents, CallsReturnBeforeAnythingIsStored) {
  Vexora::vx_SimpleEvent("open");
  Vexora::vx_DailyUniqueEvent("visit", "P", "V");
  EXPECT_TRUE(storedEvents().empty());
  EXPECT_EQ(getUserDefault("P"), "");  // markers are written by the work item
  env.runUntilIdle();
  EXPECT_EQ(storedEvents().size(), 2u);
  EXPECT_EQ(getUserDefault("P"), "2026-03-02 09:30:00 +0000");
}

TEST_F(VexoraEvents, KindsCountIndependentlyAndHeldBackCallsCountNothing) {
  Vexora::vx_SimpleEvent("a");
  Vexora::vx_DailyUniqueEvent("d", "P", "1");
  Vexora::vx_SimpleEvent("b");
  env.runUntilIdle();
  env.clock().advance(1h);
  Vexora::vx_DailyUniqueEvent("d", "P", "2");  // held back
  env.runUntilIdle();
  env.clock().advance(23h);
  Vexora::vx_DailyUniqueEvent("d", "P", "3");
  env.runUntilIdle();
  EXPECT_EQ(storedNamesAndCounts(), (std::vector<std::string>{"a#1", "d#1", "b#2", "d#2"}));
}

TEST_F(VexoraEvents, BirthDateThatDoesNotParseStoresNothingButSpendsACount) {
  Vexora::vx_Age(30);
  for (const char* text : {"1990-03-02", "02 Mar 1990", "", "2/3/90x"})
    Vexora::vx_Age(std::string(text));
  Vexora::vx_Age(std::string("02/03/1990"));
  env.runUntilIdle();
  EXPECT_EQ(storedNamesAndCounts(), (std::vector<std::string>{"_age#1", "_age#6"}));
  EXPECT_EQ(storedEvents().at(1)["params"][2], pair("_age", "36"));
}

// The birth date is read in the device's locale, calendar and zone, and dates of any year give
// their age: a Thai 1990 is 1447 CE, a Japanese year 1 is the first of the current era.
TEST_F(VexoraEvents, BirthDateIsReadAsTheDeviceWritesDates) {
  const struct {
    const char* locale;
    const char* zone;
    const char* birthDate;
    const char* age;
  } cases[] = {
      {"th_TH", "Asia/Bangkok", "15/06/1990", "578"},
      {"ja_JP@calendar=japanese", "Asia/Tokyo", "15/06/0001", "6"},
      {"ar_EG", "Africa/Cairo", "\u0661\u0665/\u0660\u0666/\u0661\u0669\u0669\u0660", "35"},
      // Midnight has passed in Kiritimati (UTC+14), so its birthday has come; not yet in UTC.
      {"en_US", "Pacific/Kiritimati", "03/03/1990", "36"},
      {"en_US", "UTC", "03/03/1990", "35"},
      {"en_US", "UTC", "15/06/1600", "425"},
      {"en_US", "UTC", "15/06/2300", "-274"},
  };
  env.clock().setWallTime(test::utc(2026, 3, 2, 10, 30));  // 2026-03-03 00:30 in Kiritimati
  for (const auto& c : cases) {
    ScopedIcuDefaults::setLocale(c.locale);
    ScopedIcuDefaults::setZone(c.zone);
    Vexora::vx_Age(std::string(c.birthDate));
    env.runUntilIdle();  // read while the device's settings are still these
  }
  std::multiset<std::string> ages;
  for (const auto& e : storedEvents()) ages.insert(e["params"][2]["value"].get<std::string>());
  std::multiset<std::string> expected;
  for (const auto& c : cases) expected.insert(c.age);
  EXPECT_EQ(ages, expected);
}

TEST_F(VexoraEvents, PermanentUniqueHoldsBackAcrossARestart) {
  Vexora::vx_PermanentUniqueEvent("signup", "plan", "free");
  Vexora::vx_PermanentUniqueEvent("signup", "plan", "pro");  // before the first is stored
  env.runUntilIdle();
  restart();
  Vexora::vx_PermanentUniqueEvent("signup", "plan", "gold");
  Vexora::vx_PermanentUniqueEvent("login", "plan", "gold");
  env.runUntilIdle();
  EXPECT_EQ(storedNamesAndCounts(), (std::vector<std::string>{"signup#1", "login#2"}));
  EXPECT_EQ(getUserDefault("signup"), "TRUE");
}

TEST_F(VexoraEvents, CustomUniqueIntervalOfTheLastRecordedCallGatesTheNext) {
  Vexora::vx_CustomUniqueEvent("a", "p", "v", 60);
  env.runUntilIdle();
  env.fastForwardBy(30s);
  Vexora::vx_CustomUniqueEvent("b", "p", "v", 10);  // held back by a's 60
  env.fastForwardBy(30s);
  Vexora::vx_CustomUniqueEvent("c", "p", "v", 10);
  env.fastForwardBy(10s);
  Vexora::vx_CustomUniqueEvent("d", "p", "v", 0);  // c's 10 has passed
  env.runUntilIdle();
  EXPECT_EQ(storedNamesAndCounts(), (std::vector<std::string>{"a#1", "c#2", "d#3"}));
  EXPECT_EQ(getUserDefault("interval_vx_interval"), "0");
}

TEST_F(VexoraEvents, UniqueNamesEqualToLibrarySettingsLeaveThemIntact) {
  setUserDefault("vexora_userId", "U-42");
  Vexora::vx_PermanentUniqueEvent("vexora_userId", "p", "v");
  Vexora::vx_DailyUniqueEvent("e", "vexoraappkeyconstant", "v");
  env.runUntilIdle();
  EXPECT_EQ(getUserDefault("vexora_userId"), "U-42");
  EXPECT_EQ(getUserDefault("vexoraappkeyconstant"), "");
  EXPECT_EQ(storedNamesAndCounts(), (std::vector<std::string>{"vexora_userId#1", "e#1"}));
  Vexora::vx_PermanentUniqueEvent("vexora_userId", "p", "v");
  env.runUntilIdle();
  EXPECT_EQ(storedEvents().size(), 2u);
}

TEST_F(VexoraEvents, EventsWaitInTheStoreWithoutConfiguration) {
  Vexora::vx_SimpleEvent("early");
  env.fastForwardBy(5min);
  EXPECT_EQ(storedNamesAndCounts(), (std::vector<std::string>{"early#1"}));
}

// Runs `calls` on `threads` host threads at once.
void fromThreads(int threads, const std::function<void()>& calls) {
  std::vector<std::thread> callers;
  for (int t = 0; t < threads; ++t) callers.emplace_back(calls);
  for (auto& t : callers) t.join();
}

// The counts stored for each event name.
std::map<std::string, std::set<std::string>> countsByName() {
  std::map<std::string, std::set<std::string>> counts;
  for (const auto& e : storedEvents()) counts[e["name"]].insert(e["countEvent"].get<std::string>());
  return counts;
}

std::set<std::string> countsUpTo(int last) {
  std::set<std::string> counts;
  for (int n = 1; n <= last; ++n) counts.insert(std::to_string(n));
  return counts;
}

// Host threads calling at once: each unique event passes its rule once, and every simple event
// gets a count of its own.
TEST_F(VexoraEvents, ConcurrentCallersPassEachRuleOnce) {
  constexpr int kThreads = 8;
  constexpr int kCalls = 25;
  fromThreads(kThreads, [] {
    for (int i = 0; i < kCalls; ++i) {
      Vexora::vx_SimpleEvent("s");
      Vexora::vx_PermanentUniqueEvent("once", "p", "v");
      Vexora::vx_DailyUniqueEvent("daily", "P", "v");
      Vexora::vx_CustomUniqueEvent("custom", "p", "v", 3600);
    }
  });
  env.runUntilIdle();
  auto counts = countsByName();
  EXPECT_EQ(counts["s"], countsUpTo(kThreads * kCalls));
  EXPECT_EQ(counts["once"], countsUpTo(1));
  EXPECT_EQ(counts["daily"], countsUpTo(1));
  EXPECT_EQ(counts["custom"], countsUpTo(1));
}

// The real background pool: work items of many calls run at once, each count is handed out once,
// and each unique event passes its rule once.
TEST(VexoraEventsOnThePool, EveryCallIsStoredOnceWithACountOfItsOwn) {
  test::ScopedAppHome app;
  test::TemporaryStore store;
  test::CountingQueue pool(platform::Platform::globalQueue());
  platform::Platform::ScopedOverride scope({.globalQueue = &pool});
  constexpr int kThreads = 4;
  constexpr int kCalls = 40;
  fromThreads(kThreads, [] {
    for (int i = 0; i < kCalls; ++i) {
      Vexora::vx_CountingEvent("c", {{{"i", std::to_string(i)}}});
      Vexora::vx_PermanentUniqueEvent("once", "p", "v");
    }
  });
  ASSERT_TRUE(pool.waitForAll());
  auto counts = countsByName();
  EXPECT_EQ(counts["c"], countsUpTo(kThreads * kCalls));
  EXPECT_EQ(counts["once"], countsUpTo(1));
}

}  // namespace
}  // namespace vexora
