#pragma once
#include <cstdint>
#include <string>

#include "platform/Clock.hpp"

namespace vexora {

// A moment in time and the calendar arithmetic the records need. Calendar counts use the
// device's current calendar and zone; texts its locale. A plain value, usable from any thread.
class Date {
 public:
  explicit Date(platform::DateTime time) : time_(time) {}
  explicit Date(platform::WallTime time) : time_(platform::toDateTime(time)) {}
  // Now, on the platform clock.
  static Date now();
  // The moment `milliseconds` after 1970-01-01 00:00:00 UTC; beyond DateTime's range (some
  // 292,000 years) it stops at the range's ends.
  static Date fromMilliseconds(std::int64_t milliseconds);

  platform::DateTime time() const { return time_; }
  // Milliseconds since 1970, to the nearest whole one, halves away from zero.
  std::int64_t millisecondsSince1970() const;

  // Complete years from this date to now: a date under a year ahead gives 0.
  std::int64_t age() const;

  // Complete units from `date` to this date, cut toward zero; negative when `date` is later.
  std::int64_t yearsFrom(const Date& date) const;
  std::int64_t monthsFrom(const Date& date) const;
  std::int64_t weeksFrom(const Date& date) const;
  std::int64_t daysFrom(const Date& date) const;
  std::int64_t hoursFrom(const Date& date) const;
  std::int64_t minutesFrom(const Date& date) const;
  std::int64_t secondsFrom(const Date& date) const;

  // The largest complete unit from the earlier `date` to this one: "2y", "1M", "3w", "5d";
  // "" when less than a whole day lies between them or `date` is not earlier. That common case
  // costs one day count: a whole year, month or week always holds a whole day.
  std::string offsetFrom(const Date& date) const;

  // The weekday name ("EEEE") with each word capitalized.
  std::string dayOfWeek() const;
  // The date in a Unicode date pattern, in the device's locale, calendar and zone.
  std::string convertToString(const std::string& pattern) const;
  // The platform's standard description: UTC as "yyyy-MM-dd HH:mm:ss +0000", whatever the
  // device's locale and zone.
  std::string description() const;

  friend bool operator==(const Date&, const Date&) = default;

 private:
  // Any date of years 1 to 9999 and far beyond, whichever calendar named it.
  platform::DateTime time_;
};

}  // namespace vexora
