/*
 * Reads numbers from texts with std::from_chars and accepts them only when the whole text is used,
 * and writes doubles without an exponent. For writing, to_chars in scientific form gives the
 * shortest digits that round-trip, and the decimal point is then placed by hand from the exponent.
 */
#include "core/NumberText.hpp"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace vexora {

std::optional<std::int64_t> NumberText::wholeNumber(std::string_view text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars takes no '+' or whitespace, so "+5" and " 5" are refused, and a value beyond 64
  // bits gives an error.
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::optional<double> NumberText::finiteNumber(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars also reads "inf" and "nan", which isfinite then refuses.
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::string NumberText::decimal(double value) {
  // -0 == 0 holds, so negative zero also gives "0".
  if (value == 0) return "0";  // also for -0
  char buffer[64];
  if (!std::isfinite(value))
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
  // "-d.ddde-XX": the shortest significant digits and a power of ten, then placed by hand.
  const char* end =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  const bool negative = text.front() == '-';
  const std::size_t e = text.find('e');
  std::string digits;
  // Sign and point removed, e.g. "-1.25e+02" gives digits "125".
  for (char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
    if (c != '.') digits += c;
  }
  std::string_view exponentText = text.substr(e + 1);
  if (exponentText.front() == '+') exponentText.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

  // The decimal point goes after `point` digits of `digits`.
  const long point = static_cast<long>(exponent) + 1;
  const long count = static_cast<long>(digits.size());
  std::string out = negative ? "-" : "";
  if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= count) {
    out += digits + std::string(static_cast<std::size_t>(point - count), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
           digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace vexora
