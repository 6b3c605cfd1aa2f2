/*
 * Tests HostText's repair of byte strings that come from the host. validUtf8 replaces each maximal
 * subpart of an ill-formed sequence with one U+FFFD, isValidUtf8 reports whether any repair was
 * needed, and fromHost repairs a text and names its source on the console when something changed.
 * A hand-made table covers the edge cases, random bytes are checked against ICU, and a captured
 * console checks what fromHost logs.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include <unicode/unistr.h>

#include "core/HostText.hpp"
#include "platform/Platform.hpp"
#include "support/CapturingConsole.hpp"

using vexora::HostText;
using vexora::platform::Platform;

namespace {

#define R "\xEF\xBF\xBD"  // U+FFFD in UTF-8

struct Case {
  const char* what;
  std::string in;
  std::string out;
};

// E0 must be followed by A0..BF, so in E0 80 AF the lead byte is a subpart on its own and each
// stray continuation byte is another, giving three U+FFFD. A valid but truncated prefix such as E2
// 82 at the end gives only one.
TEST(HostTextTest, EachMaximalSubpartBecomesOneReplacementCharacter) {
  const Case cases[] = {
      {"valid non-ASCII",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE6\x97\xA5 \xF0\x9F\x98\x80",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE6\x97\xA5 \xF0\x9F\x98\x80"},
      {"NUL inside", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"empty", "", ""},
      {"stray bytes", "tok\xFF", "tok" R},
      {"continuation without lead",
       "a\x80\xBF"
       "b",
       "a" R R "b"},
      {"overlong two bytes", "\xC0\xAF", R R},
      {"overlong three bytes", "\xE0\x80\xAF", R R R},
      {"overlong four bytes", "\xF0\x80\x80\xAF", R R R R},
      {"lone surrogate (CESU)", "\xED\xA0\x80", R R R},
      {"surrogate pair (CESU)", "\xED\xA0\xBD\xED\xB8\x80", R R R R R R},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", R R R R},
      {"truncated at the end", "ab\xE2\x82", "ab" R},
      {"truncated before ASCII",
       "\xF0\x9F\x98"
       "A",
       R "A"},
      {"the standard's own example",
       "a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a" R R R "b" R "c" R R "d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostText::validUtf8(c.in), c.out) << c.what;
    // A text is valid exactly when the repair changes nothing.
    EXPECT_EQ(HostText::isValidUtf8(c.in), c.in == c.out) << c.what;
    // Whatever goes in, the repaired text passes the check.
    EXPECT_TRUE(HostText::isValidUtf8(HostText::validUtf8(c.in))) << c.what;
  }
}

// ICU's converter follows the same practice: random byte strings must come out alike.
TEST(HostTextTest, AgreesWithIcuOnRandomBytes) {
  // The fixed seed keeps the 20000 strings the same on every run.
  std::mt19937 random(7);
  // Bytes around the edges of the ranges of well-formed sequences.
  const unsigned char pool[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  for (int round = 0; round < 20000; ++round) {
    // Lengths run from 0 to 8, enough for two four-byte sequences in a row.
    std::string bytes(random() % 9, '\0');
    for (char& b : bytes) b = static_cast<char>(pool[random() % sizeof pool]);
    std::string icu;
    icu::UnicodeString::fromUTF8(bytes).toUTF8String(icu);
    // ASSERT stops at the first mismatch and prints its bytes.
    ASSERT_EQ(HostText::validUtf8(bytes), icu) << testing::PrintToString(bytes);
  }
}

TEST(HostTextTest, ChangedHostTextIsNamedOnTheConsoleWithoutItsContent) {
  vexora::test::CapturingConsole console;
  Platform::ScopedOverride scope{{.console = &console}};
  EXPECT_EQ(HostText::fromHost("secret\xFF", "the push token"), "secret" R);
  // Plain ASCII and valid text beyond it come back as they are, unnamed.
  EXPECT_EQ(HostText::fromHost(std::string("fi\0ne", 5), "the push token"),
            std::string("fi\0ne", 5));
  EXPECT_EQ(HostText::fromHost("caf\xC3\xA9", "an event name"), "caf\xC3\xA9");
  EXPECT_EQ(HostText::fromHost("\xC3\xA9\xC3", "an event name"), "\xC3\xA9" R);
  // Two lines, one for each changed text. Each line names the source but never includes its bytes.
  ASSERT_EQ(console.lines().size(), 2u);
  EXPECT_EQ(console.lines()[0],
            "vexora: the push token is not valid UTF-8; invalid bytes were replaced by U+FFFD");
  EXPECT_EQ(console.lines()[1],
            "vexora: an event name is not valid UTF-8; invalid bytes were replaced by U+FFFD");
}

#undef R

}  // namespace
