#include "platform/Calendar.hpp"

#include <cmath>
#include <memory>

#include <unicode/basictz.h>
#include <unicode/calendar.h>
#include <unicode/tztrans.h>

#include "platform/linux/IcuSupport.hpp"

namespace vexora::platform {

namespace {

std::unique_ptr<icu::Calendar> makeCalendar(const Locale& locale, const TimeZone& zone) {
  auto icuZone = icu_support::toIcu(zone);
  if (!icuZone) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(
      icu::Calendar::createInstance(icuZone.release(), icu_support::toIcu(locale), status));
  if (U_FAILURE(status)) return nullptr;
  return calendar;
}

// This thread's calendar of the locale in the zone.
icu::Calendar* calendarFor(const Locale& locale, const TimeZone& zone) {
  thread_local icu_support::ThreadCache<icu::Calendar> cache;
  return cache.get(locale.identifier() + '\n' + zone.identifier(),
                   [&] { return makeCalendar(locale, zone); });
}

UCalendarDateFields fieldOf(Calendar::Unit unit) {
  switch (unit) {
    case Calendar::Unit::year:
      return UCAL_YEAR;
    case Calendar::Unit::month:
      return UCAL_MONTH;
    case Calendar::Unit::weekOfYear:
      return UCAL_WEEK_OF_YEAR;
    default:
      return UCAL_DATE;
  }
}

std::int64_t elapsedUnits(DateTime from, DateTime to, std::chrono::microseconds unit) {
  std::int64_t span = 0;
  if (__builtin_sub_overflow(to.time_since_epoch().count(), from.time_since_epoch().count(),
                             &span)) {
    // Moments hundreds of thousands of years apart: milliseconds are precise enough there.
    return static_cast<std::int64_t>((icu_support::toUDate(to) - icu_support::toUDate(from)) /
                                     (static_cast<double>(unit.count()) / 1e3));
  }
  // Integer division cuts toward zero, as the calendar units do.
  return span / unit.count();
}

// Days and weeks are fixed spans of local time: where the zone's offset does not change
// between the two moments, they are whole spans of elapsed time, with no calendar arithmetic.
std::optional<std::int64_t> fixedSpanUnits(const icu::Calendar& calendar, UDate from, UDate to,
                                           double unitMs) {
  const auto* zone = dynamic_cast<const icu::BasicTimeZone*>(&calendar.getTimeZone());
  if (!zone) return std::nullopt;
  icu::TimeZoneTransition next;
  if (zone->getNextTransition(std::min(from, to), false, next) &&
      next.getTime() <= std::max(from, to)) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(std::trunc((to - from) / unitMs));
}

}  // namespace

Calendar Calendar::current() { return Calendar(Locale::current(), TimeZone::current()); }

std::string Calendar::identifier() const {
  auto* calendar = calendarFor(locale_, zone_);
  return calendar ? calendar->getType() : "gregorian";
}

std::int64_t Calendar::difference(Unit unit, DateTime from, DateTime to) const {
  using namespace std::chrono;
  switch (unit) {
    case Unit::hour:
      return elapsedUnits(from, to, hours(1));
    case Unit::minute:
      return elapsedUnits(from, to, minutes(1));
    case Unit::second:
      return elapsedUnits(from, to, seconds(1));
    default:
      break;
  }
  // Calendar units vary in length (months, days across a daylight-saving change), so count
  // them on the calendar itself.
  auto* calendar = calendarFor(locale_, zone_);
  if (!calendar) return 0;
  const UDate start = icu_support::toUDate(from);
  const UDate end = icu_support::toUDate(to);
  if (unit == Unit::day || unit == Unit::weekOfYear) {
    const double unitMs = (unit == Unit::day ? 1 : 7) * 86'400'000.0;
    if (auto count = fixedSpanUnits(*calendar, start, end, unitMs)) return *count;
  }
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(start, status);
  int32_t count = calendar->fieldDifference(end, fieldOf(unit), status);
  return U_SUCCESS(status) ? count : 0;
}

}  // namespace vexora::platform
