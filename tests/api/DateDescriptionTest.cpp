/*
 * Checks that Date::description prints a time in UTC as "yyyy-MM-dd HH:mm:ss +0000" under other
 * locale and zone settings, before 1970 and on a leap day.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "api/Date.hpp"
#include "support/ScopedIcuDefaults.hpp"

namespace vexora {
namespace {

using namespace std::chrono_literals;

TEST(DateDescription, IsUtcWhateverTheDeviceSettings) {
  // A non-English locale and a zone far from UTC, so any leak of either into the text would show.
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
  // Fractions of a second are dropped, so 1772443800.999 s still prints 09:30:00.
  for (const auto& c : cases) EXPECT_EQ(Date(c.time).description(), c.text);
}

}  // namespace
}  // namespace vexora
