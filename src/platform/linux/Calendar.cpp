#include "platform/Calendar.hpp"

#include <memory>

#include <unicode/calendar.h>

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

UCalendarDateFields fieldOf(Calendar::Unit unit) {
  switch (unit) {
    case Calendar::Unit::year: return UCAL_YEAR;
    case Calendar::Unit::month: return UCAL_MONTH;
    case Calendar::Unit::weekOfYear: return UCAL_WEEK_OF_YEAR;
    default: return UCAL_DATE;
  }
}

std::int64_t elapsedUnits(WallTime from, WallTime to, std::chrono::nanoseconds unit) {
  std::int64_t span = 0;
  if (__builtin_sub_overflow(to.time_since_epoch().count(), from.time_since_epoch().count(), &span)) {
    // Moments centuries apart: milliseconds are precise enough there.
    return static_cast<std::int64_t>((icu_support::toUDate(to) - icu_support::toUDate(from)) /
                                     (static_cast<double>(unit.count()) / 1e6));
  }
  // Integer division cuts toward zero, as the calendar units do.
  return span / unit.count();
}

}  // namespace

Calendar Calendar::current() { return Calendar(Locale::current(), TimeZone::current()); }

std::string Calendar::identifier() const {
  auto calendar = makeCalendar(locale_, zone_);
  return calendar ? calendar->getType() : "gregorian";
}

std::int64_t Calendar::difference(Unit unit, WallTime from, WallTime to) const {
  using namespace std::chrono;
  switch (unit) {
    case Unit::hour: return elapsedUnits(from, to, hours(1));
    case Unit::minute: return elapsedUnits(from, to, minutes(1));
    case Unit::second: return elapsedUnits(from, to, seconds(1));
    default: break;
  }
  // Calendar units vary in length (months, days across a daylight-saving change), so count
  // them on the calendar itself.
  auto calendar = makeCalendar(locale_, zone_);
  if (!calendar) return 0;
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(icu_support::toUDate(from), status);
  int32_t count = calendar->fieldDifference(icu_support::toUDate(to), fieldOf(unit), status);
  return U_SUCCESS(status) ? count : 0;
}

}  // namespace vexora::platform
