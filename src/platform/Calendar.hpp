#pragma once
#include <cstdint>
#include <string>

#include "platform/Clock.hpp"
#include "platform/Locale.hpp"
#include "platform/TimeZone.hpp"

namespace vexora::platform {

// A calendar (Gregorian, Buddhist, Japanese, ...) of a locale in a time zone. A plain value,
// usable from any thread: every computation works on a calendar object of its own.
class Calendar {
 public:
  enum class Unit { year, month, weekOfYear, day, hour, minute, second };

  // The calendar of the device's locale in the device's zone, as they are now.
  static Calendar current();
  Calendar(Locale locale, TimeZone zone) : locale_(std::move(locale)), zone_(std::move(zone)) {}

  // The calendar's type ("gregorian", "buddhist", "japanese", ...).
  std::string identifier() const;
  const Locale& locale() const { return locale_; }

  // How many complete units fit from `from` to `to`, time of day counted, cut toward zero;
  // negative when `to` is the earlier. A week is a span of seven days. Hours and shorter units
  // are elapsed time.
  std::int64_t difference(Unit unit, DateTime from, DateTime to) const;
  std::int64_t difference(Unit unit, WallTime from, WallTime to) const {
    return difference(unit, toDateTime(from), toDateTime(to));
  }

 private:
  Locale locale_;
  TimeZone zone_;
};

}  // namespace vexora::platform
