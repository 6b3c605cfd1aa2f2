#pragma once
// Moments written as a calendar date and time of day in UTC, for readable test cases.
#include <chrono>

#include "platform/Clock.hpp"

namespace vexora::test {

inline platform::WallTime utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
  using namespace std::chrono;
  auto date = sys_days(year(y) / month(mo) / day(d));
  return platform::WallTime(date + hours(h) + minutes(mi) + seconds(s));
}

// The same for dates of any year, beyond the clock's range (proleptic Gregorian).
inline platform::DateTime utcDateTime(int y, unsigned mo, unsigned d, int h = 0, int mi = 0,
                                      int s = 0) {
  using namespace std::chrono;
  auto date = sys_days(year(y) / month(mo) / day(d));
  return platform::DateTime(date + hours(h) + minutes(mi) + seconds(s));
}

}  // namespace vexora::test
