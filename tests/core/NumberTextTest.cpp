/*
 * Tests NumberText::decimal, which writes a double in plain decimal, never with an exponent, using
 * the fewest digits that read back as the same value. It also checks that round trip on random bit
 * patterns.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "core/NumberText.hpp"

namespace vexora {
namespace {

TEST(NumberTextTest, DecimalWritesTheShortestDigitsWithoutExponent) {
  struct Case {
    double value;
    std::string text;
  };
  // Negative zero is written without its sign, and 5e-324, the smallest subnormal, needs 323 zeros
  // after the point.
  const Case cases[] = {
      {42, "42"},
      {1.0, "1"},
      {-7, "-7"},
      {0.0, "0"},
      {-0.0, "0"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {-0.25, "-0.25"},
      {123.456, "123.456"},
      {1e-7, "0.0000001"},
      {1e20, "100000000000000000000"},
      // A double beyond 64-bit integers: its shortest digits, then zeros.
      {18446744073709551616.0, "18446744073709552000"},
      {123456789012345678901234567890.0, "123456789012345680000000000000"},
      {-9.5e18, "-9500000000000000000"},
      {1e300, "1" + std::string(300, '0')},
      {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberText::decimal(c.value), c.text) << c.value;
  EXPECT_EQ(NumberText::decimal(std::nan("")), "nan");
}

TEST(NumberTextTest, DecimalReadsBackAsTheSameDouble) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    // Random 64-bit patterns reinterpreted as doubles reach subnormals and extreme exponents.
    // Infinities and NaNs are skipped because they have no digits to read back.
    std::uint64_t bits = random();
    double value = 0;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    const std::string text = NumberText::decimal(value);
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(back, value) << text;
  }
}

}  // namespace
}  // namespace vexora
