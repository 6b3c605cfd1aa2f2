#include <gtest/gtest.h>

#include <chrono>

#include "api/VXUniqueEventRules.hpp"
#include "core/Date.hpp"
#include "core/StoredSettings.hpp"
#include "support/CivilTime.hpp"
#include "support/MockTimeEnvironment.hpp"
#include "support/ScopedAppHome.hpp"
#include "support/ScopedIcuDefaults.hpp"

namespace vexora {
namespace {

using namespace std::chrono_literals;
using Rules = VXUniqueEventRules;
using test::ScopedIcuDefaults;
using test::utc;

// Real settings in a temporary folder, on a manual clock, on a device in U.S. English and UTC
// unless a test says otherwise.
class UniqueRules : public testing::Test {
 protected:
  test::MockTimeEnvironment env;
  test::ScopedAppHome app;
  ScopedIcuDefaults device{"en_US", "UTC"};

  // A call as the facade makes it: the rule, then, when let through, its settings written.
  bool daily(const std::string& paramName) {
    if (!Rules::admitDaily(paramName)) return false;
    Rules::recordDaily(paramName);
    return true;
  }
  bool permanent(const std::string& eventName) {
    if (!Rules::admitPermanent(eventName)) return false;
    Rules::recordPermanent(eventName);
    return true;
  }
  bool custom(std::int64_t interval) {
    if (!Rules::admitCustom(interval)) return false;
    Rules::recordCustom(interval);
    return true;
  }
  std::string nowText() { return Date(env.clock().now()).description(); }
};

// What the rules store reads back the same whatever the device says.
TEST(DefaultDateText, ReadsBackTheStoredFormInEveryLocale) {
  for (const char* locale :
       {"en_US", "ar_EG", "fa_IR", "th_TH@numbers=thai", "ja_JP@calendar=japanese"}) {
    ScopedIcuDefaults device(locale, "Asia/Tokyo");
    SCOPED_TRACE(locale);
    // Calendar year, not the week-based one, on the last days of December.
    for (auto moment : {utc(2019, 11, 3, 17, 5, 9), utc(2024, 12, 30, 10), utc(2027, 1, 1)}) {
      EXPECT_EQ(Rules::dateFromDefaultText(Date(moment).description()), moment);
    }
    EXPECT_EQ(Rules::dateFromDefaultText("2024-12-30 10:00:00 +0000"), utc(2024, 12, 30, 10));
  }
}

TEST(DefaultDateText, RejectsOtherForms) {
  for (const char* text :
       {"", "garbage", "2024-12-30", "30/12/2024 10:00:00 +0000", "2024-12-30 10:00:00 +0000 ",
        "2024-12-30 10:00:00 +0100", "2024-12-30 10:00:00 GMT", "2024-02-30 10:00:00 +0000",
        "2024-13-01 10:00:00 +0000", "2024-12-30 24:00:00 +0000", "2024-12-30 10:60:00 +0000",
        "2024-12-30 10:00:60 +0000", "2024-12-3a 10:00:00 +0000",
        // Digits of another script, as a device formatter in Arabic would write them.
        "\u0662\u0660\u0662\u0664-\u0661\u0662-\u0663\u0660 10:00:00 +0000"}) {
    EXPECT_EQ(Rules::dateFromDefaultText(text), std::nullopt) << text;
  }
}

TEST(MarkerKey, MovesOnlyTheLibrarysOwnKeysAside) {
  struct Case {
    const char* name;
    const char* key;
  } cases[] = {
      {"signup", "signup"},
      {"", ""},
      {"vexora_userId", "vx_marker:vexora_userId"},
      {"vexoraappkeyconstant", "vx_marker:vexoraappkeyconstant"},
      {"vx_daily_unique_time", "vx_marker:vx_daily_unique_time"},
      {"custom_three", "vx_marker:custom_three"},
      {"installTime", "vx_marker:installTime"},
      {"vx_requestTimeNew", "vx_marker:vx_requestTimeNew"},
      {"time_e", "vx_marker:time_e"},
      {"date", "vx_marker:date"},
      // A host name that looks like a moved key is moved too, so two names never share a key.
      {"vx_marker:vexora_userId", "vx_marker:vx_marker:vexora_userId"},
      {"Vexora_userId", "Vexora_userId"},
  };
  for (const auto& c : cases) EXPECT_EQ(Rules::markerKey(c.name), c.key) << c.name;
}

TEST_F(UniqueRules, DailyHoldsBackWithinADayAndRecordsAfterIt) {
  EXPECT_TRUE(daily("P"));
  EXPECT_EQ(getUserDefault("P"), nowText());
  EXPECT_EQ(getUserDefault("vx_daily_unique_time"), nowText());

  env.clock().advance(1h);
  EXPECT_FALSE(daily("P"));
  env.clock().advance(22h + 59min + 59s);
  EXPECT_FALSE(daily("P"));
  env.clock().advance(1s);  // a whole day after the recording
  EXPECT_TRUE(daily("P"));
  EXPECT_EQ(getUserDefault("P"), nowText());
  EXPECT_EQ(getUserDefault("vx_daily_unique_time"), nowText());
}

TEST_F(UniqueRules, DailyTimeIsSharedByEveryParameterName) {
  ASSERT_TRUE(daily("P"));
  env.clock().advance(23h);
  EXPECT_TRUE(daily("Q"));  // no marker under Q
  env.clock().advance(2h);
  // P was recorded 25 hours ago, but Q's recording restarted the day.
  EXPECT_FALSE(daily("P"));
}

TEST_F(UniqueRules, DailyMarkerWithoutAReadableTimeRecords) {
  for (const char* stored : {"", "garbage", "2026-03-02"}) {
    SCOPED_TRACE(stored);
    setUserDefault("P", "anything");
    setUserDefault("vx_daily_unique_time", stored);
    EXPECT_TRUE(daily("P"));
  }
}

TEST_F(UniqueRules, DailyTimeAheadOfTheClockHoldsBack) {
  ASSERT_TRUE(daily("P"));
  env.clock().setWallTime(env.clock().now() - 72h);
  EXPECT_FALSE(daily("P"));
}

// Stored times of any year: one ahead of the clock holds back, one far back records.
TEST_F(UniqueRules, StoredTimesFarAheadHoldBackAndFarBackRecord) {
  const struct {
    const char* stored;
    bool records;
  } cases[] = {
      {"9999-12-31 23:59:59 +0000", false}, {"2263-01-01 00:00:00 +0000", false},
      {"2026-03-02 09:30:01 +0000", false}, {"1600-01-01 00:00:00 +0000", true},
      {"0001-01-01 00:00:00 +0000", true},  {"1677-01-01 00:00:00 +0000", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    env.clock().setWallTime(utc(2026, 3, 2, 9, 30));
    setUserDefault("P", "anything");
    setUserDefault("vx_daily_unique_time", c.stored);
    EXPECT_EQ(daily("P"), c.records);
    setUserDefault("vx_CustomUnique_time", c.stored);
    setUserDefault("interval_vx_interval", "0");
    EXPECT_EQ(custom(0), c.records);
  }
  EXPECT_EQ(Rules::dateFromDefaultText("9999-12-31 23:59:59 +0000"),
            test::utcDateTime(9999, 12, 31, 23, 59, 59));
}

// Berlin moves its clocks on to summer time on 2026-03-29, so that day has 23 hours: 12:00 to
// 12:00 is a whole day and 23 hours; 11:30 the next day is less.
TEST_F(UniqueRules, DailyAcrossADaylightSavingChangeCountsCalendarDays) {
  ScopedIcuDefaults::setZone("Europe/Berlin");
  env.clock().setWallTime(utc(2026, 3, 28, 11));  // 12:00 CET
  ASSERT_TRUE(daily("P"));
  env.clock().setWallTime(utc(2026, 3, 29, 9, 30));  // 11:30 CEST
  EXPECT_FALSE(daily("P"));
  env.clock().setWallTime(utc(2026, 3, 29, 10));  // 12:00 CEST, 23 hours after the recording
  EXPECT_TRUE(daily("P"));
}

TEST_F(UniqueRules, DailyAtTheTurnOfTheYear) {
  env.clock().setWallTime(utc(2024, 12, 30, 10));
  ASSERT_TRUE(daily("P"));
  EXPECT_EQ(getUserDefault("vx_daily_unique_time"), "2024-12-30 10:00:00 +0000");
  env.clock().advance(1h);
  EXPECT_FALSE(daily("P"));
  env.clock().advance(23h);
  EXPECT_TRUE(daily("P"));
}

// Devices that write other digits or count years in another calendar read back what the
// library wrote, so the rule holds back exactly as in U.S. English.
class DailyOnDevice : public UniqueRules, public testing::WithParamInterface<const char*> {};

TEST_P(DailyOnDevice, HoldsBackAsInUsEnglish) {
  ScopedIcuDefaults::setLocale(GetParam());
  ScopedIcuDefaults::setZone("Asia/Kolkata");
  ASSERT_TRUE(daily("P"));
  env.clock().advance(1h);
  EXPECT_FALSE(daily("P"));
  env.clock().advance(23h);
  EXPECT_TRUE(daily("P"));
}

INSTANTIATE_TEST_SUITE_P(Locales, DailyOnDevice,
                         testing::Values("en_US", "ar_EG", "hi_IN@numbers=deva", "fa_IR", "th_TH",
                                         "ja_JP@calendar=japanese"));

TEST_F(UniqueRules, PermanentHoldsBackItsNameForGood) {
  EXPECT_TRUE(permanent("E"));
  EXPECT_EQ(getUserDefault("E"), "TRUE");
  env.clock().advance(24h * 400);
  EXPECT_FALSE(permanent("E"));
  EXPECT_TRUE(permanent("F"));
}

TEST_F(UniqueRules, PermanentMarkerSurvivesARestart) {
  ASSERT_TRUE(permanent("E"));
  app.reopenUserDefaults();  // the next launch
  EXPECT_FALSE(permanent("E"));
}

TEST_F(UniqueRules, PermanentOnlyTrueHoldsBack) {
  setUserDefault("E", "yes");
  EXPECT_TRUE(permanent("E"));
  EXPECT_EQ(getUserDefault("E"), "TRUE");
}

TEST_F(UniqueRules, CustomIsGatedByTheIntervalOfTheLastRecordedCall) {
  EXPECT_TRUE(custom(60));
  EXPECT_EQ(getUserDefault("vx_CustomUnique_time"), nowText());
  EXPECT_EQ(getUserDefault("interval_vx_interval"), "60");

  env.clock().advance(30s);
  EXPECT_FALSE(custom(5));  // its own interval plays no part
  EXPECT_EQ(getUserDefault("interval_vx_interval"), "60");
  env.clock().advance(30s);  // exactly 60 seconds: records
  EXPECT_TRUE(custom(5));
  EXPECT_EQ(getUserDefault("interval_vx_interval"), "5");
  env.clock().advance(4s);
  EXPECT_FALSE(custom(60));
  env.clock().advance(1s);
  EXPECT_TRUE(custom(60));
}

TEST_F(UniqueRules, CustomClockSetBackHoldsBackUntilItPassesTheStoredTime) {
  ASSERT_TRUE(custom(0));
  env.clock().advance(1s);
  EXPECT_TRUE(custom(0));
  const auto recorded = env.clock().now();
  env.clock().setWallTime(recorded - 1h);
  EXPECT_FALSE(custom(0));
  env.clock().setWallTime(recorded - 1s);
  EXPECT_FALSE(custom(0));
  env.clock().setWallTime(recorded + 1s);
  EXPECT_TRUE(custom(0));
}

TEST_F(UniqueRules, CustomWithDamagedSettingsRecords) {
  struct Case {
    const char* time;
    const char* interval;
  } cases[] = {{"garbage", "60"}, {"2026-03-02 09:30:00", "60"},
               {"", "60"},        {"NOW", "abc"},
               {"NOW", ""},       {"NOW", "60 s"},
               {"NOW", "inf"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.time) + " / " + c.interval);
    setUserDefault("vx_CustomUnique_time", c.time == std::string("NOW") ? nowText() : c.time);
    setUserDefault("interval_vx_interval", c.interval);
    EXPECT_TRUE(custom(60));
  }
  // The same stored time with a readable interval holds back.
  EXPECT_FALSE(custom(60));
}

// A call made before the work item of an earlier one has written its settings is judged as if
// they were written.
TEST_F(UniqueRules, PendingRecordingsCountAsRecorded) {
  ASSERT_TRUE(Rules::admitPermanent("E"));
  EXPECT_FALSE(Rules::admitPermanent("E"));
  ASSERT_TRUE(Rules::admitDaily("P"));
  EXPECT_FALSE(Rules::admitDaily("P"));
  ASSERT_TRUE(Rules::admitCustom(60));
  EXPECT_FALSE(Rules::admitCustom(0));

  Rules::recordPermanent("E");
  Rules::recordDaily("P");
  Rules::recordCustom(60);
  EXPECT_FALSE(permanent("E"));
  EXPECT_FALSE(daily("P"));
  EXPECT_FALSE(custom(0));
  env.clock().advance(24h);
  EXPECT_TRUE(daily("P"));
  EXPECT_TRUE(custom(0));
}

TEST_F(UniqueRules, MarkersNamedLikeTheLibrarysKeysLeaveThemAlone) {
  setUserDefault("vexora_userId", "U-42");
  setUserDefault("vexoraappkeyconstant", "APPKEY");
  setUserDefault("vx_daily_unique_time", "");

  EXPECT_TRUE(daily("vexora_userId"));
  EXPECT_TRUE(permanent("vexoraappkeyconstant"));
  EXPECT_TRUE(daily("vx_daily_unique_time"));

  EXPECT_EQ(getUserDefault("vexora_userId"), "U-42");
  EXPECT_EQ(getUserDefault("vexoraappkeyconstant"), "APPKEY");
  EXPECT_EQ(getUserDefault("vx_daily_unique_time"), nowText());
  EXPECT_EQ(getUserDefault("vx_marker:vexoraappkeyconstant"), "TRUE");

  env.clock().advance(1h);
  EXPECT_FALSE(daily("vexora_userId"));
  EXPECT_FALSE(permanent("vexoraappkeyconstant"));
}

}  // namespace
}  // namespace vexora
