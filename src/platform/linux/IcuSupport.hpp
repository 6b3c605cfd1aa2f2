#pragma once
// Conversions between our types and ICU's, shared by the ICU-backed date services.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/udat.h>
#include <unicode/unistr.h>

#include "platform/Clock.hpp"
#include "platform/Locale.hpp"
#include "platform/TimeZone.hpp"

namespace vexora::platform::icu_support {

// ICU dates are milliseconds since 1970 as a double.
inline UDate toUDate(WallTime t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

// Nullopt outside the clock's range (about 1678 to 2262).
inline std::optional<WallTime> fromUDate(UDate ms) {
  const double ns = std::round(ms * 1e6);
  if (!(std::fabs(ns) < 9.2e18)) return std::nullopt;
  return WallTime(std::chrono::duration_cast<WallTime::duration>(
      std::chrono::nanoseconds(static_cast<std::int64_t>(ns))));
}

inline std::string toUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

inline icu::UnicodeString fromUtf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

inline icu::Locale toIcu(const Locale& locale) {
  return icu::Locale::createCanonical(locale.identifier().c_str());
}

// Null only when ICU is out of memory.
inline std::unique_ptr<icu::TimeZone> toIcu(const TimeZone& zone) {
  return std::unique_ptr<icu::TimeZone>(
      icu::TimeZone::createTimeZone(fromUtf8(zone.identifier())));
}

}  // namespace vexora::platform::icu_support
