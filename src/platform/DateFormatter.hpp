#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.hpp"
#include "platform/Locale.hpp"
#include "platform/TimeZone.hpp"

namespace vexora::platform {

// Formats and parses dates with a Unicode date pattern ("yyyy-MM-dd HH:mm:ss"). Locale, time zone
// and calendar not set here are the device's at the moment of each call. Each call builds its
// own formatter, so a const DateFormatter may be used from several threads at once.
class DateFormatter {
 public:
  explicit DateFormatter(std::string pattern) : pattern_(std::move(pattern)) {}

  void setLocale(Locale locale) { locale_ = std::move(locale); }
  void setTimeZone(TimeZone zone) { zone_ = std::move(zone); }
  // A calendar type ("gregorian") in place of the locale's own.
  void setCalendar(std::string identifier) { calendar_ = std::move(identifier); }

  const std::string& pattern() const { return pattern_; }

  // The date as text in the pattern; "" when the formatter can't be built.
  std::string string(DateTime date) const;
  std::string string(WallTime date) const { return string(toDateTime(date)); }
  // The moment the whole text names, strictly in the pattern; nullopt when it doesn't parse.
  // Any year the calendar can name parses, a Buddhist 1990 (1447 CE) as a Japanese year 2000.
  std::optional<DateTime> date(std::string_view text) const;

 private:
  std::string pattern_;
  std::optional<Locale> locale_;
  std::optional<TimeZone> zone_;
  std::optional<std::string> calendar_;
};

}  // namespace vexora::platform
