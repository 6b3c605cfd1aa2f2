/*
 * Implements Date over a platform DateTime counted in microseconds: conversion to and from Unix
 * milliseconds, calendar unit differences and text forms. Every unit count goes through one helper
 * that asks the current calendar for the difference from the first date to the second. offsetFrom
 * builds on those counts, while description skips the calendar to produce fixed UTC text.
 */
#include "core/Date.hpp"

#include <cstdio>
#include <ctime>
#include <limits>

#include "platform/Calendar.hpp"
#include "platform/DateFormatter.hpp"
#include "platform/Locale.hpp"
#include "platform/Platform.hpp"

namespace vexora {

using platform::Calendar;

Date Date::now() { return Date(platform::Platform::clock().now()); }

Date Date::fromMilliseconds(std::int64_t milliseconds) {
  using platform::DateTime;
  // The limit is the largest millisecond count whose microseconds fit DateTime. Clamping before
  // the conversion keeps the multiplication by 1000 from overflowing.
  constexpr std::int64_t limit = DateTime::max().time_since_epoch().count() / 1000;
  if (milliseconds > limit) return Date(DateTime::max());
  if (milliseconds < -limit) return Date(DateTime::min());
  return Date(DateTime(std::chrono::milliseconds(milliseconds)));
}

std::int64_t Date::millisecondsSince1970() const {
  // Integer arithmetic on microseconds, so a half millisecond is exactly a half.
  const std::int64_t micros = time_.time_since_epoch().count();
  std::int64_t whole = micros / 1000;
  const std::int64_t rest = micros % 1000;
  // Example: 2500 µs gives whole 2 and rest 500, so the result is 3. For -2500 µs the C++
  // remainder keeps the sign, giving rest -500, so -2 becomes -3.
  if (2 * rest >= 1000) ++whole;
  if (2 * rest <= -1000) --whole;
  return whole;
}

// Counts from this date to now, so a past date gives a positive count.
std::int64_t Date::age() const { return now().yearsFrom(*this); }

namespace {
std::int64_t unitsBetween(Calendar::Unit unit, const Date& from, const Date& to) {
  // The calendar measures from `from` to `to`, so the result is negative when `to` is earlier.
  return Calendar::current().difference(unit, from.time(), to.time());
}
}  // namespace

std::int64_t Date::yearsFrom(const Date& date) const {
  return unitsBetween(Calendar::Unit::year, date, *this);
}
std::int64_t Date::monthsFrom(const Date& date) const {
  return unitsBetween(Calendar::Unit::month, date, *this);
}
std::int64_t Date::weeksFrom(const Date& date) const {
  return unitsBetween(Calendar::Unit::weekOfYear, date, *this);
}
std::int64_t Date::daysFrom(const Date& date) const {
  return unitsBetween(Calendar::Unit::day, date, *this);
}
std::int64_t Date::hoursFrom(const Date& date) const {
  return unitsBetween(Calendar::Unit::hour, date, *this);
}
std::int64_t Date::minutesFrom(const Date& date) const {
  return unitsBetween(Calendar::Unit::minute, date, *this);
}
std::int64_t Date::secondsFrom(const Date& date) const {
  return unitsBetween(Calendar::Unit::second, date, *this);
}

std::string Date::offsetFrom(const Date& date) const {
  // A count of zero or below passes on to the next smaller unit; hours never count. Without a
  // whole day no larger unit can be whole either.
  const std::int64_t days = daysFrom(date);
  if (days <= 0) return "";
  // Example: 400 days back gives "1y" before months are asked. 20 days back finds no year or month
  // and gives "2w".
  if (auto years = yearsFrom(date); years > 0) return std::to_string(years) + "y";
  if (auto months = monthsFrom(date); months > 0) return std::to_string(months) + "M";
  if (auto weeks = weeksFrom(date); weeks > 0) return std::to_string(weeks) + "w";
  // Example: 6 days make no whole week, so the result is "6d".
  return std::to_string(days) + "d";
}

std::string Date::dayOfWeek() const {
  // In the Unicode pattern, "EEEE" is the full weekday name in the device's locale, and
  // capitalized raises its first letters where the locale writes them in lower case.
  return platform::Locale::capitalized(convertToString("EEEE"));
}

std::string Date::convertToString(const std::string& pattern) const {
  return platform::DateFormatter(pattern).string(time_);
}

// Fixed digits in UTC need no locale: plain C time keeps this cheap on the store's hot path.
std::string Date::description() const {
  // Flooring, not truncation: 0.5 s before 1970 shows 23:59:59 of the previous day rather than
  // 00:00:00.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time_.time_since_epoch()).count();
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // gmtime_r fills broken-down UTC fields whatever the process's time zone.
  gmtime_r(&t, &tm);
  char text[64];
  // The fixed form takes 25 characters, and 64 bytes leave room for years wider than four digits.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d +0000", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

}  // namespace vexora
