/*
 * Checks the date and time texts that VXDateModel builds from the platform clock, locale and zone,
 * and the install time it takes from a Documents folder's creation date. Each test runs with its
 * own app home, a manual clock set through at(), a capturing console and a scripted file manager,
 * all installed through one Platform override. The device starts as en_US in UTC, and single tests
 * change locale or zone through ScopedIcuDefaults. The install time is checked both as returned
 * and as kept in the user defaults under "installTime".
 */
#include "core/VXDateModel.hpp"

#include <mutex>

#include <gtest/gtest.h>

#include "platform/DateFormatter.hpp"
#include "platform/FileManager.hpp"
#include "platform/Platform.hpp"
#include "platform/linux/SqliteUserDefaults.hpp"
#include "support/CapturingConsole.hpp"
#include "support/CivilTime.hpp"
#include "support/ManualClock.hpp"
#include "support/ScopedAppHome.hpp"
#include "support/ScopedIcuDefaults.hpp"

namespace vexora {
namespace {

using namespace std::chrono_literals;
using platform::Platform;
using platform::WallTime;
using test::ScopedIcuDefaults;
using test::utc;

// A Documents folder whose creation date the test chooses, or that can't be had at all.
class ScriptedFileManager final : public platform::FileManager {
 public:
  // No real folder lies behind these paths: every answer below comes from the scripted state,
  // never from the disk.
  std::filesystem::path applicationHome() const override { return "/nonexistent/app"; }
  // Counts each call so a test can prove a stored install time is returned without looking at the
  // folder again; with no folder it gives an empty list, otherwise the Documents path comes last.
  std::vector<std::filesystem::path> documentDirectories() const override {
    std::lock_guard lock(mutex_);
    ++lookups_;
    if (!hasFolder_) return {};
    return {"/nonexistent/other", "/nonexistent/app/Documents"};
  }
  // Only the app's Documents path has a date; asking about the other listed path, or any other,
  // gives nothing.
  std::optional<WallTime> creationDate(const std::filesystem::path& path) const override {
    std::lock_guard lock(mutex_);
    if (path != "/nonexistent/app/Documents") return std::nullopt;
    return created_;
  }
  void set(bool hasFolder, std::optional<WallTime> created) {
    std::lock_guard lock(mutex_);
    hasFolder_ = hasFolder;
    created_ = created;
  }
  int lookups() const {
    std::lock_guard lock(mutex_);
    return lookups_;
  }

 private:
  // Every accessor takes this lock, so the test's set() and lookups() don't race with calls from
  // the code under test; it is mutable so the const overrides can lock and count.
  mutable std::mutex mutex_;
  mutable int lookups_ = 0;
  bool hasFolder_ = true;
  std::optional<WallTime> created_;
};

// Fixture members are built in declaration order: defaults_ binds to home_'s store, so home_ must
// stay declared before it.
class VXDateModelTest : public testing::Test {
 protected:
  // Moves the manual clock, which every date, time and epoch text below is read from.
  void at(WallTime t) { clock_.setWallTime(t); }
  // Reads back what the code under test wrote, or nullopt when the key was never stored.
  std::optional<nlohmann::json> stored(const char* key) { return defaults_.value(key); }

  test::ScopedAppHome home_;
  test::ManualClock clock_;
  test::CapturingConsole console_;
  ScriptedFileManager files_;
  platform::SqliteUserDefaults& defaults_ = home_.userDefaults();
  Platform::ScopedOverride services_{
      {.clock = &clock_, .fileManager = &files_, .console = &console_}};
  ScopedIcuDefaults device_{"en_US", "UTC"};
};

// Uses the home's real file manager, so the expected text comes from the same folder the model
// reads, formatted with the same pattern.
TEST_F(VXDateModelTest, InstallTimeOfARealDocumentsFolder) {
  Platform::ScopedOverride realFiles({.fileManager = &home_.fileManager()});
  std::string text = VXDateModel::vx_GetInstallTime();
  auto folders = home_.fileManager().documentDirectories();
  ASSERT_FALSE(folders.empty());
  auto created = home_.fileManager().creationDate(folders.back());
  // Some file systems keep no creation time; with none to compare against, the test is skipped
  // rather than failed.
  if (!created) GTEST_SKIP() << "this file system records no birth times";
  EXPECT_EQ(text, platform::DateFormatter("dd MMM yyyy HH:mm:ss OOOO").string(*created));
  EXPECT_EQ(stored("installTime"), text);
}

// 30 December 2024 already belongs to the next ISO week-based year, so a "YYYY" pattern would
// print 2025 for both days; the date must use the calendar year, and 2 January 2021 must not fall
// back to 2020.
TEST_F(VXDateModelTest, DateUsesTheCalendarYearAtTheTurnOfTheYear) {
  for (auto day : {utc(2024, 12, 30, 10, 15), utc(2024, 12, 31, 23, 59, 59)}) {
    at(day);
    EXPECT_EQ(VXDateModel::vx_GetDate().substr(0, 4), "2024");
  }
  at(utc(2024, 12, 30, 10, 15));
  EXPECT_EQ(VXDateModel::vx_GetDate(), "2024-12-30");
  at(utc(2021, 1, 2, 8));  // week-based year 2020
  EXPECT_EQ(VXDateModel::vx_GetDate(), "2021-01-02");
}

struct DeviceCase {
  const char* locale;
  const char* zone;
  const char* date;
  const char* time;
};

// Gives each parameterized case a readable name in failure output (locale and zone) instead of the
// raw bytes of its fields.
void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.locale << " " << c.zone; }

class DeviceTexts : public VXDateModelTest, public testing::WithParamInterface<DeviceCase> {};

// 30 December 2024, 22:15:09 UTC, on devices around the world.
TEST_P(DeviceTexts, DateAndTimeFollowLocaleCalendarDigitsAndZone) {
  // Each case resets the locale and zone before setting the clock, so one case's device never
  // leaks into the next.
  const auto& c = GetParam();
  ScopedIcuDefaults::setLocale(c.locale);
  ScopedIcuDefaults::setZone(c.zone);
  at(utc(2024, 12, 30, 22, 15, 9));
  EXPECT_EQ(VXDateModel::vx_GetDate(), c.date);
  EXPECT_EQ(VXDateModel::vx_GetTime(), c.time);
}

// All cases are 22:15:09 UTC; for example Los Angeles at UTC−8 gives 14:15:09 the same day,
// Kolkata at +5:30 gives 03:45:09 on the 31st, and Kiritimati at +14 gives 12:15:09 on the 31st,
// so the date can change with the zone; the ar_EG and hi_IN cases expect the locale's own digits,
// and the th_TH and Japanese-calendar cases expect that calendar's year.
INSTANTIATE_TEST_SUITE_P(
    Devices, DeviceTexts,
    testing::Values(DeviceCase{"en_US", "UTC", "2024-12-30", "22:15:09"},
                    DeviceCase{"en_US", "America/Los_Angeles", "2024-12-30", "14:15:09"},
                    DeviceCase{"en_GB", "Asia/Kolkata", "2024-12-31", "03:45:09"},
                    DeviceCase{"en_US", "Pacific/Kiritimati", "2024-12-31", "12:15:09"},
                    DeviceCase{"ar_EG", "Africa/Cairo",
                               "\u0662\u0660\u0662\u0664-\u0661\u0662-\u0663\u0661",
                               "\u0660\u0660:\u0661\u0665:\u0660\u0669"},
                    DeviceCase{"hi_IN@numbers=deva", "Asia/Kolkata",
                               "\u0968\u0966\u0968\u096A-\u0967\u0968-\u0969\u0967",
                               "\u0966\u0969:\u096A\u096B:\u0966\u096F"},
                    DeviceCase{"th_TH", "Asia/Bangkok", "2567-12-31", "05:15:09"},
                    DeviceCase{"ja_JP@calendar=japanese", "Asia/Tokyo", "0006-12-31", "07:15:09"}));

// The clock stands 123.5 ms past 1735553700 s, and the text is 1735553700124, so the half
// millisecond rounds up rather than being truncated; both console lines must carry that same
// number.
TEST_F(VXDateModelTest, EpochPrintsTheSameNumberOnTwoExactLines) {
  at(utc(2024, 12, 30, 10, 15) + 123ms + 500us);
  EXPECT_EQ(VXDateModel::vx_GetEpochTime(), "1735553700124");
  EXPECT_EQ(console_.lines(), (std::vector<std::string>{
                                  "vexora epoch in mili---  1735553700124",
                                  "vexora in mili string epoch  ---  1735553700124",
                              }));
}

// One second before the epoch is −1 s, which gives −1000 ms and the text "-1000".
TEST_F(VXDateModelTest, EpochBefore1970HasAMinusSign) {
  at(utc(1969, 12, 31, 23, 59, 59));
  EXPECT_EQ(VXDateModel::vx_GetEpochTime(), "-1000");
}

// The record combines the three texts for one clock reading; the epoch part still prints its two
// console lines.
TEST_F(VXDateModelTest, TimeRecordHoldsThreeTexts) {
  at(utc(2024, 12, 30, 10, 15, 1) + 1ms);
  auto record = VXDateModel::vx_GetTimeParameter();
  EXPECT_EQ(
      record,
      (nlohmann::json{{"time", "10:15:01"}, {"date", "2024-12-30"}, {"time_e", "1735553701001"}}));
  EXPECT_EQ(console_.lines().size(), 2u);
}

// 10:15:42 UTC in Kolkata (+5:30) is 15:45:42 GMT+05:30, formatted as "dd MMM yyyy HH:mm:ss OOOO".
TEST_F(VXDateModelTest, InstallTimeIsTheDocumentsCreationKeptForGood) {
  ScopedIcuDefaults::setZone("Asia/Kolkata");
  files_.set(true, utc(2024, 12, 30, 10, 15, 42));
  EXPECT_EQ(VXDateModel::vx_GetInstallTime(), "30 Dec 2024 15:45:42 GMT+05:30");
  EXPECT_EQ(stored("installTime"), "30 Dec 2024 15:45:42 GMT+05:30");

  // The user travels and changes language; the folder's date is no longer asked for.
  ScopedIcuDefaults::setZone("America/New_York");
  // After the first answer, a later zone, locale or folder date must not change the text, and the
  // lookup count stays put, so the stored value is used without asking for the folder.
  ScopedIcuDefaults::setLocale("fr_FR");
  files_.set(true, utc(2025, 6, 1));
  const int lookups = files_.lookups();
  EXPECT_EQ(VXDateModel::vx_GetInstallTime(), "30 Dec 2024 15:45:42 GMT+05:30");
  EXPECT_EQ(files_.lookups(), lookups);
}

// The month abbreviation follows the device locale (German here), and UTC is written as "GMT".
TEST_F(VXDateModelTest, InstallTimeInTheDeviceLocaleAndZone) {
  ScopedIcuDefaults::setLocale("de_DE");
  ScopedIcuDefaults::setZone("UTC");
  files_.set(true, utc(2024, 12, 31, 23, 0));
  EXPECT_EQ(VXDateModel::vx_GetInstallTime(), "31 Dez. 2024 23:00:00 GMT");
}

// A value already stored is returned as it stands, even when the folder's date would give another
// text.
TEST_F(VXDateModelTest, StoredInstallTimeIsReturnedUnchanged) {
  defaults_.setValue("installTime", "30 Dec 2025 10:00:00 GMT");  // written with a week-based year
  files_.set(true, utc(2024, 1, 1));
  EXPECT_EQ(VXDateModel::vx_GetInstallTime(), "30 Dec 2025 10:00:00 GMT");
}

// Both ways of lacking a date (no Documents folder, or a folder without a creation time) give an
// empty text and store nothing, so a later call can still find the real date.
TEST_F(VXDateModelTest, InstallTimeThatCantBeHadIsEmptyAndNotStored) {
  files_.set(false, std::nullopt);
  EXPECT_EQ(VXDateModel::vx_GetInstallTime(), "");
  files_.set(true, std::nullopt);
  EXPECT_EQ(VXDateModel::vx_GetInstallTime(), "");
  EXPECT_EQ(stored("installTime"), std::nullopt);

  // Once the date can be had, the next call finds it.
  files_.set(true, utc(2024, 3, 5, 6, 7, 8));
  EXPECT_EQ(VXDateModel::vx_GetInstallTime(), "05 Mar 2024 06:07:08 GMT");
}

}  // namespace
}  // namespace vexora
