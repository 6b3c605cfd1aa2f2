/*
 * Wraps a locale identifier and answers its language and country through ICU. It also derives the
 * user's preferred languages from the environment, taking LANGUAGE's colon-separated list when
 * that yields any tag and falling back to the C library's locale variables otherwise. POSIX names
 * become hyphenated tags with the encoding and modifier dropped.
 */
#include "platform/Locale.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include "platform/Environment.hpp"
#include "platform/Platform.hpp"
#include "platform/linux/IcuSupport.hpp"

namespace vexora::platform {

Locale::Locale(std::string identifier) : identifier_(std::move(identifier)) {}

// ICU's default locale is the device setting: derived from LANG and friends at start-up.
Locale Locale::current() { return Locale(icu::Locale::getDefault().getName()); }

std::string Locale::identifier() const { return identifier_; }

std::string Locale::languageCode() const { return icu_support::toIcu(*this).getLanguage(); }

std::string Locale::countryCode() const { return icu_support::toIcu(*this).getCountry(); }

// An empty language code from ICU falls back to "en".
std::string Locale::currentLanguageCode() {
  std::string code = current().languageCode();
  return code.empty() ? "en" : code;
}

namespace {

// "en_GB.UTF-8@euro" -> "en-GB"; "C", "POSIX" and "" -> "".
std::string languageTag(std::string_view posix) {
  // With neither mark present, find_first_of gives npos and the whole text is kept.
  posix = posix.substr(0, posix.find_first_of(".@"));
  if (posix.empty() || posix == "C" || posix == "POSIX") return {};
  std::string tag(posix);
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

void addUnique(std::vector<std::string>& tags, std::string tag) {
  if (tag.empty()) return;
  for (const auto& t : tags) {
    if (t == tag) return;
  }
  tags.push_back(std::move(tag));
}

}  // namespace

std::vector<std::string> Locale::preferredLanguages() {
  const Environment& environment = Platform::environment();
  std::vector<std::string> tags;
  // For example "fr_CA:fr:C" gives "fr-CA" and "fr"; addUnique drops empty or repeated entries.
  if (auto list = environment.value("LANGUAGE"); list && !list->empty()) {
    std::string_view rest = *list;
    while (!rest.empty()) {
      auto colon = rest.find(':');
      addUnique(tags, languageTag(rest.substr(0, colon)));
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
    // A list made only of C, POSIX or empty entries falls through to the other variables.
    if (!tags.empty()) return tags;
  }
  // The first of these that is set decides, as it does for the C library's messages.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = environment.value(name); value && !value->empty()) {
      addUnique(tags, languageTag(*value));
      break;
    }
  }
  return tags;
}

// Title-cases the first code point after each white space and lower-cases the rest, one code point
// at a time and without a locale, so "hELLO wORLD" becomes "Hello World".
std::string Locale::capitalized(std::string_view utf8) {
  icu::UnicodeString in = icu_support::fromUtf8(utf8);
  icu::UnicodeString out;
  bool atWordStart = true;
  for (int32_t i = 0; i < in.length();) {
    UChar32 c = in.char32At(i);
    // Advances by two code units over a surrogate pair.
    i += U16_LENGTH(c);
    if (u_isUWhiteSpace(c)) {
      atWordStart = true;
      out.append(c);
    } else {
      out.append(atWordStart ? u_totitle(c) : u_tolower(c));
      atWordStart = false;
    }
  }
  return icu_support::toUtf8(out);
}

}  // namespace vexora::platform
