#include "platform/TimeZone.hpp"

#include <memory>

#include <unicode/timezone.h>

#include "platform/linux/IcuSupport.hpp"

namespace vexora::platform {

// ICU's default zone is the device setting: derived from TZ or /etc/localtime at start-up.
TimeZone TimeZone::current() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  icu::UnicodeString id;
  if (zone) zone->getID(id);
  return TimeZone(id.isEmpty() ? std::string("UTC") : icu_support::toUtf8(id));
}

std::optional<TimeZone> TimeZone::withIdentifier(const std::string& identifier) {
  std::unique_ptr<icu::TimeZone> zone(
      icu::TimeZone::createTimeZone(icu_support::fromUtf8(identifier)));
  // ICU answers an unknown identifier with the "unknown" zone rather than an error.
  if (!zone || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
  return TimeZone(identifier);
}

int TimeZone::secondsFromGMT(WallTime at) const {
  auto zone = icu_support::toIcu(*this);
  if (!zone) return 0;
  int32_t raw = 0;
  int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  zone->getOffset(icu_support::toUDate(at), false, raw, dst, status);
  if (U_FAILURE(status)) return 0;
  return (raw + dst) / 1000;
}

}  // namespace vexora::platform
