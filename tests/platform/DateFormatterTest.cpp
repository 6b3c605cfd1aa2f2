/*
 * Checks the text DateFormatter makes of a moment under device settings set by ScopedIcuDefaults,
 * and its parsing back into WallTime. A formatter made from a pattern alone takes locale,
 * calendar, digits and zone from the device. fixedForm pins locale, zone and calendar for stored
 * texts. Other tests cover strict whole-text parsing, years beyond a nanosecond count,
 * milliseconds before 1970 and one formatter shared by threads.
 */
#include "platform/DateFormatter.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Calendar.hpp"

#include "support/CivilTime.hpp"
#include "support/ScopedIcuDefaults.hpp"

namespace vexora::platform {
namespace {

using test::ScopedIcuDefaults;
using test::utc;

// One formatting case: the device locale and zone, the pattern, and the text expected for the
// moment used in FollowsTheDevice.
struct DeviceCase {
  const char* locale;
  const char* zone;
  const char* pattern;
  const char* expected;
};

void PrintTo(const DeviceCase& c, std::ostream* os) {
  *os << c.locale << " " << c.zone << " \"" << c.pattern << "\"";
}

class DeviceSettingsFormatting : public testing::TestWithParam<DeviceCase> {};

// 30 December 2024, 10:15:00 UTC, under the device's locale, calendar, digits and zone.
TEST_P(DeviceSettingsFormatting, FollowsTheDevice) {
  const auto& c = GetParam();
  ScopedIcuDefaults device(c.locale, c.zone);
  EXPECT_EQ(DateFormatter(c.pattern).string(utc(2024, 12, 30, 10, 15)), c.expected);
}

// Worked numbers: 10:15 UTC is 15:45 in Kolkata (+05:30) and 05:15 in New York (-05:00 in
// December). With YYYY, 30 December 2024 falls in the first week of 2025 under en_US, so the
// week-based year reads 2025. The Thai Buddhist year is 543 ahead, giving 2567.
INSTANTIATE_TEST_SUITE_P(
    Locales, DeviceSettingsFormatting,
    testing::Values(DeviceCase{"en_US", "UTC", "yyyy-MM-dd", "2024-12-30"},
                    DeviceCase{"en_US", "UTC", "YYYY-MM-dd", "2025-12-30"},  // week-based year
                    DeviceCase{"en_US", "UTC", "dd MMM yyyy HH:mm:ss OOOO",
                               "30 Dec 2024 10:15:00 GMT"},
                    DeviceCase{"en_US", "Asia/Kolkata", "dd MMM yyyy HH:mm:ss OOOO",
                               "30 Dec 2024 15:45:00 GMT+05:30"},
                    DeviceCase{"en_US", "America/New_York", "HH:mm:ss", "05:15:00"},
                    DeviceCase{"de_DE", "Europe/Berlin", "dd MMM yyyy", "30 Dez. 2024"},
                    DeviceCase{"ar_EG", "Africa/Cairo", "yyyy-MM-dd HH:mm:ss",
                               "\u0662\u0660\u0662\u0664-\u0661\u0662-\u0663\u0660 "
                               "\u0661\u0662:\u0661\u0665:\u0660\u0660"},
                    DeviceCase{"hi_IN@numbers=deva", "Asia/Kolkata", "HH:mm:ss",
                               "\u0967\u096B:\u096A\u096B:\u0966\u0966"},
                    DeviceCase{"th_TH", "Asia/Bangkok", "yyyy-MM-dd", "2567-12-30"},
                    DeviceCase{"ja_JP@calendar=japanese", "Asia/Tokyo", "Gy/MM/dd",
                               "\u4EE4\u548C"
                               "6/12/30"}));

TEST(DateFormatter, ReadsTheDeviceSettingsAtEachCallNotWhenMade) {
  ScopedIcuDefaults device("en_US", "UTC");
  DateFormatter formatter("dd MMM yyyy HH:mm OOOO");
  ScopedIcuDefaults::setLocale("fr_FR");
  ScopedIcuDefaults::setZone("Asia/Kolkata");
  // The locale and zone change after construction, yet 12:00 UTC comes out as 17:30 with French
  // month names, so the settings are read when string runs.
  EXPECT_EQ(formatter.string(utc(2024, 7, 1, 12)), "01 juil. 2024 17:30 UTC+05:30");
}

// The stored date texts are written in one fixed form whatever the device says.
DateFormatter fixedForm(const char* pattern) {
  DateFormatter f(pattern);
  f.setLocale(Locale("en_US_POSIX"));
  f.setTimeZone(*TimeZone::withIdentifier("UTC"));
  f.setCalendar("gregorian");
  return f;
}

TEST(DateFormatter, FixedFormIgnoresDeviceLocaleCalendarAndZone) {
  ScopedIcuDefaults device("th_TH@numbers=thai", "Asia/Tokyo");
  auto f = fixedForm("yyyy-MM-dd HH:mm:ss Z");
  EXPECT_EQ(f.string(utc(2019, 11, 3, 17, 5, 9)), "2019-11-03 17:05:09 +0000");
  EXPECT_EQ(f.date("2019-11-03 17:05:09 +0000"), utc(2019, 11, 3, 17, 5, 9));
  // An offset written in the text wins over the formatter's zone: 19:05 at +0200 is 17:05 UTC.
  EXPECT_EQ(f.date("2019-11-03 19:05:09 +0200"), utc(2019, 11, 3, 17, 5, 9));
}

TEST(DateFormatter, ParsesInTheDeviceZoneWhenNoneIsSet) {
  ScopedIcuDefaults device("en_US", "Asia/Kolkata");
  EXPECT_EQ(DateFormatter("dd/MM/yyyy HH:mm").date("01/07/2024 05:30"), utc(2024, 7, 1));
}

TEST(DateFormatter, RejectsTextThatDoesNotFitThePatternWhole) {
  ScopedIcuDefaults device("en_US", "UTC");
  auto f = fixedForm("yyyy-MM-dd HH:mm:ss Z");
  for (const char* text :
       {"", "2019-11-03", "2019-13-03 17:05:09 +0000", "2019-02-30 17:05:09 +0000",
        "2019-11-03 17:05:09 +0000 and more", "03/11/2019 17:05:09 +0000", "not a date"}) {
    // Each text fails for a different reason: it is empty, lacks the time, has month 13, names 30
    // February, has trailing words, puts the fields in the wrong order, or has no digits.
    EXPECT_EQ(f.date(text), std::nullopt) << text;
  }
  auto birth = DateFormatter("dd/MM/yyyy");
  // A formatter made from a pattern alone is just as strict: separators must match, and dd/MM
  // reads 12/05 as 12 May.
  EXPECT_EQ(birth.date("1990/05/12"), std::nullopt);
  EXPECT_EQ(birth.date("12 May 1990"), std::nullopt);
  EXPECT_EQ(birth.date("12/05/1990"), utc(1990, 5, 12));
}

// Years the clock's nanoseconds can't hold still parse, and format back to the same text.
TEST(DateFormatter, ParsesDatesOfAnyYear) {
  ScopedIcuDefaults device("en_US", "UTC");
  auto f = fixedForm("yyyy-MM-dd HH:mm:ss Z");
  EXPECT_EQ(f.date("9999-12-31 23:59:59 +0000"), test::utcDateTime(9999, 12, 31, 23, 59, 59));
  EXPECT_EQ(f.date("1600-01-01 00:00:00 +0000"), test::utcDateTime(1600, 1, 1));
  // The 1677 and 2262 texts lie just outside the span of a signed 64-bit count of nanoseconds from
  // 1970. Each must still format back to exactly its own text.
  for (const char* text : {"0001-01-01 00:00:00 +0000", "1000-06-15 12:00:00 +0000",
                           "1677-09-21 00:12:43 +0000", "2262-04-11 23:47:17 +0000"}) {
    auto parsed = f.date(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(f.string(*parsed), text);
  }
}

TEST(DateFormatter, KeepsMillisecondsThroughFormatAndParse) {
  auto f = fixedForm("yyyy-MM-dd HH:mm:ss.SSS");
  auto t = utc(1969, 12, 31, 23, 59, 59) + std::chrono::milliseconds(250);
  // The moment lies before 1970, so its count is negative; the .250 fraction must stay with second
  // 59 and not slip into a neighbouring second.
  EXPECT_EQ(f.string(t), "1969-12-31 23:59:59.250");
  EXPECT_EQ(f.date("1969-12-31 23:59:59.250"), t);
}

TEST(DateFormatter, OneFormatterServesManyThreadsAtOnce) {
  ScopedIcuDefaults device("ar_EG", "Africa/Cairo");
  const auto f = fixedForm("yyyy-MM-dd HH:mm:ss Z");
  const auto moment = utc(2024, 12, 30, 10, 15);
  // The expected text is made once, before the threads start, under the Cairo settings in force.
  const std::string expected = DateFormatter("yyyy-MM-dd HH:mm").string(moment);
  std::vector<std::thread> threads;
  // Each thread counts failures in its own slot, so no counter is shared.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        if (f.date(f.string(moment)) != moment) ++wrong[t];
        if (DateFormatter("yyyy-MM-dd HH:mm").string(moment) != expected) ++wrong[t];
        auto later = moment + std::chrono::hours(49);
        // 49 hours after 10:15 is two whole days and one hour, so the count must be 2.
        if (Calendar::current().difference(Calendar::Unit::day, moment, later) != 2) ++wrong[t];
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

}  // namespace
}  // namespace vexora::platform
