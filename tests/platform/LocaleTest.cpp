/*
 * Tests locale and time zone lookups. ScopedIcuDefaults sets the device defaults for one test, and
 * a FakeEnvironment is installed through Platform::ScopedOverride. The tests show that
 * Locale::current reads the setting at each call, that preferredLanguages builds language tags
 * from the usual locale variables, and that TimeZone resolves names and gives offsets for given
 * instants.
 */
#include "platform/Locale.hpp"

#include <map>

#include <gtest/gtest.h>

#include "platform/Platform.hpp"
#include "platform/TimeZone.hpp"
#include "support/CivilTime.hpp"
#include "support/FakeEnvironment.hpp"
#include "support/ScopedIcuDefaults.hpp"

namespace vexora::platform {
namespace {

using test::ScopedIcuDefaults;

TEST(Locale, CurrentIsTheDeviceSettingAtTheCall) {
  ScopedIcuDefaults device("en_US", "UTC");
  EXPECT_EQ(Locale::current().identifier(), "en_US");
  EXPECT_EQ(Locale::current().countryCode(), "US");
  // The default changes mid-test and the next call must see it, so the result cannot be cached.
  ScopedIcuDefaults::setLocale("ja_JP@calendar=japanese");
  EXPECT_EQ(Locale::current().identifier(), "ja_JP@calendar=japanese");
  EXPECT_EQ(Locale::currentLanguageCode(), "ja");
  ScopedIcuDefaults::setLocale("de");
  // A locale that names only a language has an empty country code.
  EXPECT_EQ(Locale::current().countryCode(), "");
}

TEST(Locale, LanguageIsEnglishWhenTheLocaleNamesNone) {
  // und is the undetermined language subtag: languageCode stays empty while currentLanguageCode
  // falls back to en.
  ScopedIcuDefaults device("und_FR", "UTC");
  EXPECT_EQ(Locale::current().languageCode(), "");
  EXPECT_EQ(Locale::currentLanguageCode(), "en");
}

struct EnvironmentCase {
  std::map<std::string, std::string> variables;
  std::vector<std::string> expected;
};

TEST(Locale, PreferredLanguagesComeFromTheEnvironment) {
  // LANGUAGE wins when it holds real entries; it is a colon list in which empty items and repeats
  // are dropped, so pt_BR::pt:pt_BR gives pt-BR, pt. Empty or C falls through to the first of
  // LC_ALL, LC_MESSAGES and LANG. Encoding and @modifier are removed and the underscore becomes a
  // hyphen, so sr_RS.UTF-8@latin gives sr-RS. C, C.UTF-8, POSIX or no variables give no languages.
  const EnvironmentCase cases[] = {
      {{{"LANGUAGE", "en_GB:de"}, {"LANG", "fr_FR.UTF-8"}}, {"en-GB", "de"}},
      {{{"LANGUAGE", "pt_BR::pt:pt_BR"}}, {"pt-BR", "pt"}},
      {{{"LANGUAGE", ""}, {"LANG", "fr_FR.UTF-8"}}, {"fr-FR"}},
      {{{"LANGUAGE", "C"}, {"LANG", "fr_FR.UTF-8"}}, {"fr-FR"}},
      {{{"LC_ALL", "sr_RS.UTF-8@latin"}, {"LC_MESSAGES", "es_ES"}, {"LANG", "de_DE"}}, {"sr-RS"}},
      {{{"LC_MESSAGES", "es_ES"}, {"LANG", "de_DE"}}, {"es-ES"}},
      {{{"LANG", "C.UTF-8"}}, {}},
      {{{"LANG", "POSIX"}}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    // A fresh environment per row, so no variable carries into the next case.
    test::FakeEnvironment environment;
    for (const auto& [name, value] : c.variables) environment.set(name, value);
    Platform::ScopedOverride scope({.environment = &environment});
    EXPECT_EQ(Locale::preferredLanguages(), c.expected) << testing::PrintToString(c.variables);
  }
}

TEST(Locale, CapitalizesEachWord) {
  EXPECT_EQ(Locale::capitalized("monday"), "Monday");
  EXPECT_EQ(Locale::capitalized("MONDAY"), "Monday");
  EXPECT_EQ(Locale::capitalized("segunda-feira"), "Segunda-feira");
  // Case mapping reaches beyond ASCII: accented letters are lowered and raised like plain ones,
  // and each space-separated word is capitalized.
  EXPECT_EQ(Locale::capitalized("\u00E9t\u00E9 \u00C9T\u00C9"), "\u00C9t\u00E9 \u00C9t\u00E9");
  EXPECT_EQ(Locale::capitalized(""), "");
}

TEST(TimeZone, CurrentIsTheDeviceZoneAndUnknownNamesAreRejected) {
  ScopedIcuDefaults device("en_US", "Asia/Kolkata");
  EXPECT_EQ(TimeZone::current().identifier(), "Asia/Kolkata");
  // 19800 s is 5 h 30 min, the fixed offset of that zone.
  EXPECT_EQ(TimeZone::current().secondsFromGMT(test::utc(2024, 1, 1)), 19800);
  EXPECT_EQ(TimeZone::withIdentifier("Nowhere/Town"), std::nullopt);
  auto berlin = TimeZone::withIdentifier("Europe/Berlin");
  ASSERT_TRUE(berlin);
  // 3600 in January and 7200 in July: the offset follows summer time at the instant asked about.
  EXPECT_EQ(berlin->secondsFromGMT(test::utc(2024, 1, 1)), 3600);
  EXPECT_EQ(berlin->secondsFromGMT(test::utc(2024, 7, 1)), 7200);
}

}  // namespace
}  // namespace vexora::platform
