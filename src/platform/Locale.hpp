#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vexora::platform {

// A locale by identifier ("en_US", "ar_EG", "ja_JP@calendar=japanese"). A plain value: copies are
// independent and may be used from any thread. The device's locale is the process default,
// which is read at every call of current(), so a change of setting is seen by the next call.
class Locale {
 public:
  explicit Locale(std::string identifier);
  // The device's locale now.
  static Locale current();

  // The canonical identifier, keywords included ("ja_JP@calendar=japanese").
  std::string identifier() const;
  // ISO language code ("en"); "" when the locale names none.
  std::string languageCode() const;
  // ISO country code ("US"); "" when the locale names none.
  std::string countryCode() const;

  // The language of the device's locale, "en" when it names none.
  static std::string currentLanguageCode();

  // The user's languages in order of preference, as language tags ("en-GB", "de"): the entries
  // of LANGUAGE, else the first set of LC_ALL, LC_MESSAGES, LANG, read from
  // Platform::environment(). "C" and "POSIX" name no language; an empty list means none is known.
  static std::vector<std::string> preferredLanguages();

  // Each whitespace-separated word with its first letter upper-case and the rest lower-case.
  static std::string capitalized(std::string_view utf8);

 private:
  std::string identifier_;
};

}  // namespace vexora::platform
