/*
 * Formats and parses DateTime values through ICU SimpleDateFormat objects built from the
 * formatter's pattern, locale, time zone and calendar. Each call fetches this thread's cached
 * formatter, keyed by every setting, with the device's current default locale and zone standing in
 * for any not given, so a change of device setting builds a fresh formatter. When no formatter can
 * be built, formatting gives an empty string and parsing gives nullopt. Parsing is strict and must
 * consume the whole text.
 */
#include "platform/DateFormatter.hpp"

#include <memory>

#include <unicode/calendar.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>

#include "platform/linux/IcuSupport.hpp"

namespace vexora::platform {

namespace {

std::unique_ptr<icu::SimpleDateFormat> makeFormatter(const std::string& pattern,
                                                     const std::optional<Locale>& locale,
                                                     const std::optional<TimeZone>& zone,
                                                     const std::optional<std::string>& calendar) {
  // icuLocale is a copy, so setting the calendar keyword below leaves ICU's process default
  // untouched.
  icu::Locale icuLocale = locale ? icu_support::toIcu(*locale) : icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  if (calendar) {
    icuLocale.setKeywordValue("calendar", calendar->c_str(), status);
    if (U_FAILURE(status)) return nullptr;
  }
  auto formatter = std::make_unique<icu::SimpleDateFormat>(icu_support::fromUtf8(pattern),
                                                           icuLocale, status);
  if (U_FAILURE(status)) return nullptr;
  // An explicit zone may convert to null when ICU is out of memory; the default is used only when
  // no zone is given.
  std::unique_ptr<icu::TimeZone> icuZone(zone ? icu_support::toIcu(*zone).release()
                                              : icu::TimeZone::createDefault());
  if (!icuZone) return nullptr;
  formatter->adoptTimeZone(icuZone.release());
  // Strict: no rolling over of out-of-range fields, no partial matches of the pattern.
  formatter->setLenient(false);
  return formatter;
}

// This thread's formatter for the pattern and settings, the device's as they are now.
icu::SimpleDateFormat* formatterFor(const std::string& pattern, const std::optional<Locale>& locale,
                                    const std::optional<TimeZone>& zone,
                                    const std::optional<std::string>& calendar) {
  thread_local icu_support::ThreadCache<icu::SimpleDateFormat> cache;
  // The key joins the pattern, locale, zone and calendar with newlines; the "=" prefix keeps an
  // explicit locale or zone in a separate entry from a default that happens to share its
  // identifier.
  std::string key = pattern;
  for (const std::string& part :
       {locale ? "=" + locale->identifier() : std::string(icu::Locale::getDefault().getName()),
        zone ? "=" + zone->identifier() : TimeZone::current().identifier(),
        calendar ? *calendar : std::string()}) {
    key += '\n';
    key += part;
  }
  // make runs only on a cache miss, and a null result is not stored, so a failing setting is
  // retried on every call.
  return cache.get(key, [&] { return makeFormatter(pattern, locale, zone, calendar); });
}

}  // namespace

std::string DateFormatter::string(DateTime date) const {
  auto* formatter = formatterFor(pattern_, locale_, zone_, calendar_);
  if (!formatter) return {};
  icu::UnicodeString text;
  formatter->format(icu_support::toUDate(date), text);
  return icu_support::toUtf8(text);
}

std::optional<DateTime> DateFormatter::date(std::string_view text) const {
  auto* formatter = formatterFor(pattern_, locale_, zone_, calendar_);
  if (!formatter) return std::nullopt;
  icu::UnicodeString input = icu_support::fromUtf8(text);
  icu::ParsePosition position(0);
  UDate parsed = formatter->parse(input, position);
  // Trailing text is rejected: with pattern "HH:mm", "12:30x" stops at index 5 of 6 and gives
  // nullopt.
  if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
  // A parsed value outside DateTime's range also ends as nullopt.
  return icu_support::fromUDate(parsed);
}

}  // namespace vexora::platform
