/*
 * Builds the header values the HTTP session sends. Accept-Language is a ranked list of language
 * tags. User-Agent is built from four bundle info values and the device's system name and version,
 * with the version reduced to three numbers by threePartVersion.
 */
#include "platform/linux/HttpSessionHeaders.hpp"

#include <array>
#include <cctype>
#include <optional>

#include "platform/Bundle.hpp"
#include "platform/Device.hpp"

namespace vexora::platform {

namespace {

constexpr std::size_t kMaxLanguages = 6;
const std::array<std::string_view, 4> kUserAgentKeys = {
    "CFBundleExecutable", "CFBundleShortVersionString", "CFBundleIdentifier", "CFBundleVersion"};

std::string textOrUnknown(const std::optional<nlohmann::json>& value) {
  return value && value->is_string() ? value->get<std::string>() : "Unknown";
}

}  // namespace

std::string HttpSessionHeaders::acceptLanguage(const std::vector<std::string>& languages) {
  std::string value;
  for (std::size_t i = 0; i < languages.size() && i < kMaxLanguages; ++i) {
    if (i > 0) value += ", ";
    value += languages[i];
    // The quality drops a tenth per place: ["en", "fr"] gives "en;q=1.0, fr;q=0.9". The cap of six
    // tags stops at q=0.5.
    value += i == 0 ? ";q=1.0" : ";q=0." + std::to_string(10 - i);
  }
  return value;
}

std::string HttpSessionHeaders::userAgent(const Bundle& bundle, const Device& device,
                                          std::string_view product,
                                          std::string_view productVersion) {
  // The bundle interface cannot tell an absent info dictionary from one without these keys;
  // either way nothing of the host is known.
  std::array<std::optional<nlohmann::json>, kUserAgentKeys.size()> values;
  bool any = false;
  for (std::size_t i = 0; i < kUserAgentKeys.size(); ++i) {
    values[i] = bundle.infoValue(kUserAgentKeys[i]);
    any = any || values[i].has_value();
  }
  // Only when all four keys are missing; a single value present yields the full form with
  // "Unknown" for the rest.
  if (!any) return std::string(product);
  return textOrUnknown(values[0]) + "/" + textOrUnknown(values[1]) + " (" +
         textOrUnknown(values[2]) + "; build:" + textOrUnknown(values[3]) + "; " +
         device.systemName() + " " + threePartVersion(device.systemVersion()) + ") " +
         std::string(product) + "/" + std::string(productVersion);
}

// Reads up to three dot-separated runs of digits. "5.10-rc1" gives 5 and 10, stops at '-', and
// yields "5.10.0"; text that starts without a digit yields "0.0.0".
std::string HttpSessionHeaders::threePartVersion(std::string_view version) {
  std::array<unsigned long, 3> parts = {0, 0, 0};
  std::size_t pos = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::size_t start = pos;
    unsigned long n = 0;
    while (pos < version.size() && std::isdigit(static_cast<unsigned char>(version[pos]))) {
      n = n * 10 + static_cast<unsigned long>(version[pos] - '0');
      // Each part is capped at 1,000,000,000 as its digits accumulate.
      if (n > 1'000'000'000UL) n = 1'000'000'000UL;  // keeps a silly text from overflowing
      ++pos;
    }
    // A part with no digits ends the scan; it and later parts stay 0.
    if (pos == start) break;
    parts[i] = n;
    if (pos >= version.size() || version[pos] != '.') break;
    ++pos;
  }
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

}  // namespace vexora::platform
