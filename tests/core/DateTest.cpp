/*
 * Tests Date: how a nanosecond wall time rounds to milliseconds and stops at the ends of the
 * range, how complete calendar units are counted between two dates, and which texts follow the
 * device's locale and zone and which stay UTC. The arithmetic fixture pins now on a manual clock
 * installed through Platform::ScopedOverride, so Date::now() and age() read that clock at each
 * call. ScopedIcuDefaults sets the device's locale and zone for as long as it lives. The zone test
 * runs a helper in a child process started with TZ set.
 */
#include "core/Date.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "platform/Platform.hpp"
#include "support/ChildProcess.hpp"
#include "support/CivilTime.hpp"
#include "support/ManualClock.hpp"
#include "support/ScopedIcuDefaults.hpp"

namespace vexora {
namespace {

using namespace std::chrono_literals;
using platform::Platform;
using platform::WallTime;
using test::ScopedIcuDefaults;
using test::utc;

// Wraps a count since the epoch as a WallTime so the cases can be written as nanosecond literals.
WallTime sinceEpoch(std::chrono::nanoseconds ns) { return WallTime(ns); }

// Rounding is half away from zero on both sides: 1'000'500'000 ns is 1000.5 ms and gives 1001,
// -500'000 ns is -0.5 ms and gives -1, and 499'999 ns stays 0.
TEST(DateMilliseconds, RoundsToTheNearestHalvesAwayFromZero) {
  struct Case {
    std::chrono::nanoseconds sinceEpoch;
    std::int64_t expected;
  };
  const Case cases[] = {
      {0ns, 0},
      {1'000'499'999ns, 1000},
      {1'000'500'000ns, 1001},  // exactly half a millisecond after 1000 ms
      {1'000'999'999ns, 1001},
      {-1'000'499'999ns, -1000},
      {-1'000'500'000ns, -1001},
      {-500'000ns, -1},
      {499'999ns, 0},
      {1'735'553'700'123'500'000ns, 1'735'553'700'124},  // 2024-12-30 10:15:00.1235
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Date(sinceEpoch(c.sinceEpoch)).millisecondsSince1970(), c.expected)
        << c.sinceEpoch.count() << " ns";
  }
}

TEST(DateMilliseconds, FromMillisecondsGivesTheSameCountBack) {
  for (std::int64_t ms : {0LL, 1LL, -1LL, 1'735'553'700'123LL, -86'400'000LL}) {
    EXPECT_EQ(Date::fromMilliseconds(ms).millisecondsSince1970(), ms);
  }
  EXPECT_EQ(Date::fromMilliseconds(1'500), Date(utc(1970, 1, 1, 0, 0, 1) + 500ms));
}

TEST(DateMilliseconds, CountsBeyondTheDateRangeStopAtItsEnds) {
  // Counts whose nanoseconds would overflow the clock stop at DateTime's ends instead of wrapping
  // around.
  EXPECT_EQ(Date::fromMilliseconds(INT64_MAX).time(), platform::DateTime::max());
  EXPECT_EQ(Date::fromMilliseconds(INT64_MIN).time(), platform::DateTime::min());
  // Years 1 and 9999, far beyond the clock's nanoseconds, keep their count.
  for (std::int64_t ms : {-62'135'596'800'000LL, 253'402'300'799'999LL}) {
    EXPECT_EQ(Date::fromMilliseconds(ms).millisecondsSince1970(), ms);
  }
}

// The device in Berlin, now 2026-03-02 09:30 UTC on the manual clock.
class DateArithmetic : public testing::Test {
 protected:
  // The body runs after every member is built, so the clock already shows now_ before any test
  // reads Date::now().
  DateArithmetic() { clock_.setWallTime(now_); }

  // Gives a date the given span before the pinned now; a negative span gives a date ahead of it.
  Date ago(std::chrono::nanoseconds span) const { return Date(now_ - span); }

  WallTime now_ = utc(2026, 3, 2, 9, 30);
  test::ManualClock clock_;
  // Declared after clock_, so it is built after the clock and torn down before it, and the
  // platform never points at a destroyed clock.
  Platform::ScopedOverride services_{{.clock = &clock_}};
  ScopedIcuDefaults device_{"en_US", "Europe/Berlin"};
};

// Only the largest complete unit is named: ten days hold one complete week but no complete month,
// so they give "1w". Anything under a full day, and any date ahead, gives an empty text.
TEST_F(DateArithmetic, OffsetNamesTheLargestCompleteUnit) {
  struct Case {
    const char* what;
    std::chrono::nanoseconds back;
    const char* expected;
  };
  const Case cases[] = {
      {"400 days", 400 * 24h, "1y"},
      {"800 days", 800 * 24h, "2y"},
      {"a month and a half", 45 * 24h, "1M"},
      {"ten days", 10 * 24h, "1w"},
      {"three days", 3 * 24h, "3d"},
      {"one day", 24h, "1d"},
      {"a minute short of a day", 24h - 1min, ""},
      {"23 hours", 23h, ""},
      {"no time", 0h, ""},
      {"a day ahead", -24h, ""},
      {"a year ahead", -400 * 24h, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Date::now().offsetFrom(ago(c.back)), c.expected) << c.what;
  }
}

TEST_F(DateArithmetic, CountsAreCompleteUnitsFromTheArgument) {
  Date now = Date::now();
  // Ten days, 1 h 30 min and 15 s back make 241 complete hours and 14,490 minutes, but still no
  // complete month or year.
  Date earlier = ago(24h * 10 + 1h + 30min + 15s);
  EXPECT_EQ(now.daysFrom(earlier), 10);
  EXPECT_EQ(now.weeksFrom(earlier), 1);
  EXPECT_EQ(now.hoursFrom(earlier), 241);
  EXPECT_EQ(now.minutesFrom(earlier), 241 * 60 + 30);
  EXPECT_EQ(now.secondsFrom(earlier), (241 * 60 + 30) * 60 + 15);
  // With the arguments swapped the count is negated, not rounded down: -10 days, not -11.
  EXPECT_EQ(earlier.daysFrom(now), -10);
  EXPECT_EQ(earlier.hoursFrom(now), -241);
  EXPECT_EQ(now.monthsFrom(earlier), 0);
  EXPECT_EQ(now.yearsFrom(earlier), 0);
}

TEST_F(DateArithmetic, AgeIsCompleteYearsToNow) {
  // A birth time exactly 36 years before now gives 36. One minute later the 36th year is not yet
  // complete, so it gives 35.
  EXPECT_EQ(Date(utc(1990, 3, 2, 9, 30)).age(), 36);
  EXPECT_EQ(Date(utc(1990, 3, 2, 9, 31)).age(), 35);
  EXPECT_EQ(Date(utc(2026, 12, 1)).age(), 0);  // under a year ahead
  EXPECT_EQ(Date(utc(2028, 1, 1)).age(), -1);  // further ahead
  clock_.setWallTime(utc(2027, 3, 2, 9, 30));  // now is read at each call
  EXPECT_EQ(Date(utc(1990, 3, 2, 9, 30)).age(), 37);
}

TEST_F(DateArithmetic, WeekdayAndTextsFollowTheDevice) {
  // dayOfWeek reads the device's zone and locale at each call, so the switches below change its
  // answer for the same Date.
  Date lateSunday(utc(2026, 3, 1, 23, 30));  // already Monday in Berlin
  EXPECT_EQ(lateSunday.dayOfWeek(), "Monday");
  ScopedIcuDefaults::setLocale("fr_FR");
  EXPECT_EQ(lateSunday.dayOfWeek(), "Lundi");
  // With the zone set to UTC the same instant falls back on Sunday, still named in French.
  ScopedIcuDefaults::setZone("UTC");
  EXPECT_EQ(lateSunday.dayOfWeek(), "Dimanche");
  // The Thai locale's default Buddhist calendar changes the year that yyyy writes, while the time
  // of day follows the UTC zone set just above.
  ScopedIcuDefaults::setLocale("th_TH");
  EXPECT_EQ(lateSunday.convertToString("yyyy-MM-dd HH:mm"), "2569-03-01 23:30");
}

// description ignores the device's locale and zone, so neither an Arabic locale nor a zone a
// quarter hour off shows through. It drops the part below a second: 999 ms are cut off, and -500
// ms lands in the second before the epoch, unlike millisecondsSince1970, which rounds.
TEST(DateDescription, IsUtcWhateverTheDeviceSettings) {
  test::ScopedIcuDefaults device("ar_EG", "Pacific/Chatham");
  const struct {
    platform::WallTime time;
    const char* text;
  } cases[] = {
      {platform::WallTime(0s), "1970-01-01 00:00:00 +0000"},
      {platform::WallTime(-1s), "1969-12-31 23:59:59 +0000"},
      {platform::WallTime(1772443800s + 999ms), "2026-03-02 09:30:00 +0000"},
      {platform::WallTime(-500ms), "1969-12-31 23:59:59 +0000"},  // the second it falls in
      {platform::WallTime(951782400s), "2000-02-29 00:00:00 +0000"},
  };
  for (const auto& c : cases) EXPECT_EQ(Date(c.time).description(), c.text);
}

// The process's zone comes from TZ, which libc reads as well as ICU: a text meant to be UTC
// must not follow it. Zones a quarter or half an hour off, so no whole-hour slip passes.
TEST(DateZoneTest, UtcTextsStayUtcInAProcessStartedWithAnotherZone) {
  struct Case {
    std::string zone;
    std::string local;  // 2025-12-31 23:30:00 UTC there
  };
  const Case cases[] = {{"Pacific/Chatham", "2026-01-01 13:15:00"},
                        {"America/St_Johns", "2025-12-31 20:00:00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    // A child process, so that TZ is in place from the moment it starts; outputFields turns the
    // helper's output into named fields.
    const auto child = test::runChild({test::helperPath("date_texts")}, {{"TZ", c.zone}});
    // ASSERT, because a failed helper gives no fields, and at() would throw on a missing one.
    ASSERT_EQ(child.exitCode, 0);
    const auto fields = test::outputFields(child.output);
    EXPECT_EQ(fields.at("zone"), c.zone) << "the device's zone is the process's";
    EXPECT_EQ(fields.at("local"), c.local);
    EXPECT_EQ(fields.at("description"), "2025-12-31 23:30:00 +0000");
    EXPECT_EQ(fields.at("plistDate"), "2025-12-31T23:30:00Z");
  }
}

}  // namespace
}  // namespace vexora
