#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vexora {

// Texts handed over by the host may hold any bytes. Each is made valid UTF-8 once, where it
// enters the library, so that what is stored, compared and sent is the same text.
class HostText {
 public:
  // The text with each ill-formed sequence replaced by U+FFFD, one per maximal subpart (the
  // Unicode and WHATWG practice): a valid text comes back unchanged, NUL bytes included.
  static std::string validUtf8(std::string_view text);
  // Whether the text is well-formed UTF-8.
  static bool isValidUtf8(std::string_view text);
  // The length of the well-formed UTF-8 sequence that starts the text, or 0.
  static std::size_t sequenceLength(std::string_view text);

  // validUtf8, with a console line naming `what` (never the text) when bytes were replaced.
  // Plain ASCII, the common case, is settled here inline: the event calls run it on the host's
  // thread, where a jump to cold code costs more than the check.
  static std::string fromHost(std::string_view text, std::string_view what) {
    for (const char c : text) {
      if (static_cast<unsigned char>(c) >= 0x80) return fromHostBeyondAscii(text, what);
    }
    return std::string(text);
  }

 private:
  static std::string fromHostBeyondAscii(std::string_view text, std::string_view what);
};

}  // namespace vexora
