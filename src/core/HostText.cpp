#include "core/HostText.hpp"

#include <cstddef>
#include <cstdint>

#include "platform/Console.hpp"
#include "platform/Platform.hpp"

namespace vexora {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence starting at `at`, or 0 with `subpart` set to the
// length of its longest valid prefix (at least 1): the bytes one U+FFFD stands for.
std::size_t sequenceAt(std::string_view text, std::size_t at, std::size_t& subpart) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  subpart = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // The second byte's range narrows after E0, ED, F0 and F4: no overlong forms, no surrogates,
  // nothing beyond U+10FFFF.
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= text.size()) return 0;
    const std::uint8_t b = byte(at + i);
    if (b < low || b > high) return 0;
    low = 0x80;
    high = 0xBF;
    subpart = i + 1;
  }
  return length;
}

}  // namespace

std::size_t HostText::sequenceLength(std::string_view text) {
  std::size_t subpart = 0;
  return text.empty() ? 0 : sequenceAt(text, 0, subpart);
}

bool HostText::isValidUtf8(std::string_view text) {
  std::size_t subpart = 0;
  for (std::size_t at = 0; at < text.size();) {
    // Plain ASCII, the common case, a byte at a time without the table.
    if (static_cast<std::uint8_t>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = sequenceAt(text, at, subpart);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string HostText::validUtf8(std::string_view text) {
  if (isValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t subpart = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = sequenceAt(text, at, subpart);
    if (length == 0) {
      out += kReplacement;
      at += subpart;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return out;
}

std::string HostText::fromHostBeyondAscii(std::string_view text, std::string_view what) {
  if (isValidUtf8(text)) return std::string(text);
  platform::Platform::console().printLine(
      "vexora: " + std::string(what) +
      " is not valid UTF-8; invalid bytes were replaced by U+FFFD");
  return validUtf8(text);
}

}  // namespace vexora
