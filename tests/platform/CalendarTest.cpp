/*
 * Checks Calendar::difference and Calendar::identifier against device settings that
 * ScopedIcuDefaults sets for the length of a scope. CompleteUnits runs once per DifferenceCase: a
 * unit, two UTC moments and the expected count of whole units. The plain tests change the locale
 * or zone partway through a scope, to show that Calendar::current follows the latest setting.
 */
#include "platform/Calendar.hpp"

#include <gtest/gtest.h>

#include "support/CivilTime.hpp"
#include "support/ScopedIcuDefaults.hpp"

namespace vexora::platform {
namespace {

using namespace std::chrono_literals;
using test::ScopedIcuDefaults;
using test::utc;
using Unit = Calendar::Unit;

// One difference to check; `what` names the case in test output through PrintTo.
struct DifferenceCase {
  const char* what;
  Unit unit;
  WallTime from;
  WallTime to;
  std::int64_t expected;
};

void PrintTo(const DifferenceCase& c, std::ostream* os) { *os << c.what; }

class CompleteUnits : public testing::TestWithParam<DifferenceCase> {};

// Times are UTC; the device is in Berlin, where 2024-03-31 has 23 hours.
TEST_P(CompleteUnits, CountsWholeUnitsCutTowardZero) {
  const auto& c = GetParam();
  ScopedIcuDefaults device("en_US", "Europe/Berlin");
  EXPECT_EQ(Calendar::current().difference(c.unit, c.from, c.to), c.expected);
}

// Worked numbers: 30 March 11:00 UTC is noon CET and 31 March 10:00 UTC is noon CEST, so that is
// one calendar day but 23 hours. 1924 to 2024 holds 36525 days (25 leap years), and 36525 times
// 86400 gives 3155760000 seconds. 1 May back to 15 January is three months and sixteen days, cut
// toward zero to -3.
INSTANTIATE_TEST_SUITE_P(
    Berlin, CompleteUnits,
    testing::Values(
        DifferenceCase{"a minute short of a day", Unit::day, utc(2024, 5, 1, 10),
                       utc(2024, 5, 2, 9, 59), 0},
        DifferenceCase{"exactly a day", Unit::day, utc(2024, 5, 1, 10), utc(2024, 5, 2, 10), 1},
        DifferenceCase{"a day back", Unit::day, utc(2024, 5, 2, 10), utc(2024, 5, 1, 10), -1},
        DifferenceCase{"less than a day back", Unit::day, utc(2024, 5, 2, 9, 59),
                       utc(2024, 5, 1, 10), 0},
        DifferenceCase{"short day across the clock change", Unit::day, utc(2024, 3, 30, 11),
                       utc(2024, 3, 31, 10), 1},
        DifferenceCase{"its hours", Unit::hour, utc(2024, 3, 30, 11), utc(2024, 3, 31, 10), 23},
        DifferenceCase{"13 days", Unit::weekOfYear, utc(2024, 5, 1), utc(2024, 5, 14), 1},
        DifferenceCase{"14 days", Unit::weekOfYear, utc(2024, 5, 1), utc(2024, 5, 15), 2},
        DifferenceCase{"weeks across the new year", Unit::weekOfYear, utc(2024, 12, 25),
                       utc(2025, 1, 8), 2},
        DifferenceCase{"a month and a half", Unit::month, utc(2024, 1, 1), utc(2024, 2, 15), 1},
        DifferenceCase{"month a second short", Unit::month, utc(2024, 1, 15, 12),
                       utc(2024, 2, 15, 11, 59, 59), 0},
        DifferenceCase{"months back", Unit::month, utc(2024, 5, 1), utc(2024, 1, 15), -3},
        DifferenceCase{"birthday tomorrow", Unit::year, utc(2000, 6, 15, 10), utc(2024, 6, 14, 10),
                       23},
        DifferenceCase{"birthday today", Unit::year, utc(2000, 6, 15, 10), utc(2024, 6, 15, 10),
                       24},
        DifferenceCase{"90 minutes", Unit::hour, utc(2024, 5, 1), utc(2024, 5, 1, 1, 30), 1},
        DifferenceCase{"90 minutes back", Unit::hour, utc(2024, 5, 1, 1, 30), utc(2024, 5, 1), -1},
        DifferenceCase{"minutes", Unit::minute, utc(2024, 5, 1), utc(2024, 5, 1, 1, 30, 59), 90},
        DifferenceCase{"a nanosecond short of a second", Unit::second, utc(2024, 5, 1),
                       utc(2024, 5, 1, 0, 0, 1) - 1ns, 0},
        DifferenceCase{"a century of seconds", Unit::second, utc(1924, 1, 1), utc(2024, 1, 1),
                       3155760000}));

TEST(Calendar, IsTheCalendarOfTheDeviceLocale) {
  ScopedIcuDefaults device("en_US", "UTC");
  EXPECT_EQ(Calendar::current().identifier(), "gregorian");
  // Changing only the locale, inside the same scope, changes the calendar that Calendar::current
  // reports.
  ScopedIcuDefaults::setLocale("th_TH");
  EXPECT_EQ(Calendar::current().identifier(), "buddhist");
  ScopedIcuDefaults::setLocale("ja_JP@calendar=japanese");
  EXPECT_EQ(Calendar::current().identifier(), "japanese");
}

TEST(Calendar, CountsInTheDeviceZone) {
  // 20:00 UTC on 30 January is 31 January in Tokyo, whose month later ends on 29 February.
  auto from = utc(2024, 1, 30, 20);
  // In UTC, 30 January plus a month stops at 29 February 20:00, which is past `to`, so the count
  // is 0. In Tokyo, `from` is 31 January 05:00 and `to` is 29 February 19:00, which a month from
  // the 31st reaches, so the count is 1.
  auto to = utc(2024, 2, 29, 10);
  ScopedIcuDefaults device("en_US", "UTC");
  EXPECT_EQ(Calendar::current().difference(Unit::month, from, to), 0);
  ScopedIcuDefaults::setZone("Asia/Tokyo");
  EXPECT_EQ(Calendar::current().difference(Unit::month, from, to), 1);
}

TEST(Calendar, BuddhistYearsCountLikeGregorianOnes) {
  ScopedIcuDefaults device("th_TH", "Asia/Bangkok");
  // This is one day short of 34 years. The Buddhist era only shifts the year number, so the count
  // is 33, as in Gregorian.
  EXPECT_EQ(Calendar::current().difference(Unit::year, utc(1990, 5, 12), utc(2024, 5, 11)), 33);
}

}  // namespace
}  // namespace vexora::platform
