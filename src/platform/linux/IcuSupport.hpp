#pragma once
// Conversions between our types and ICU's, shared by the ICU-backed date services.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/udat.h>
#include <unicode/unistr.h>

#include "platform/Clock.hpp"
#include "platform/Locale.hpp"
#include "platform/TimeZone.hpp"

namespace vexora::platform::icu_support {

// ICU dates are milliseconds since 1970 as a double.
inline UDate toUDate(DateTime t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}
inline UDate toUDate(WallTime t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

// Nullopt only beyond DateTime's 292,000 years (or for NaN).
inline std::optional<DateTime> fromUDate(UDate ms) {
  const double us = std::round(ms * 1e3);
  if (!(std::fabs(us) < 9.2e18)) return std::nullopt;
  return DateTime(std::chrono::microseconds(static_cast<std::int64_t>(us)));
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
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(fromUtf8(zone.identifier())));
}

// ICU's formatters and calendars are costly to build and must not be shared between threads:
// each thread keeps the few it uses, by a key naming everything they were built from (the
// device's locale and zone included, so a change of setting builds new ones).
template <class T>
class ThreadCache {
 public:
  // The object kept under `key`, made by `make` on first use; null when `make` fails.
  template <class Make>
  T* get(const std::string& key, Make&& make) {
    for (auto& entry : entries_) {
      if (entry.first == key) return entry.second.get();
    }
    std::unique_ptr<T> made = make();
    if (!made) return nullptr;
    if (entries_.size() == kLimit) entries_.erase(entries_.begin());
    entries_.emplace_back(key, std::move(made));
    return entries_.back().second.get();
  }

 private:
  static constexpr std::size_t kLimit = 8;
  std::vector<std::pair<std::string, std::unique_ptr<T>>> entries_;
};

}  // namespace vexora::platform::icu_support
