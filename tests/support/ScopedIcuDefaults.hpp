#pragma once
// Sets the device's locale and time zone (ICU's process defaults) for the life of a scope and
// restores the previous ones after it. For tests, on the test thread only.
#include <memory>
#include <string>

#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace vexora::test {

class ScopedIcuDefaults {
 public:
  ScopedIcuDefaults(const std::string& locale, const std::string& zone)
      : previousLocale_(icu::Locale::getDefault()), previousZone_(icu::TimeZone::createDefault()) {
    setLocale(locale);
    setZone(zone);
  }
  ~ScopedIcuDefaults() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(previousLocale_, status);
    icu::TimeZone::adoptDefault(previousZone_.release());
  }
  ScopedIcuDefaults(const ScopedIcuDefaults&) = delete;
  ScopedIcuDefaults& operator=(const ScopedIcuDefaults&) = delete;

  // Changes of setting inside the scope, as a user changing them on the device.
  static void setLocale(const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(locale.c_str()), status);
  }
  static void setZone(const std::string& zone) {
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
  }

 private:
  icu::Locale previousLocale_;
  std::unique_ptr<icu::TimeZone> previousZone_;
};

}  // namespace vexora::test
