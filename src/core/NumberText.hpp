#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexora {

// Numbers read back from stored texts (the whole text must be the number, nothing around it),
// and numbers written as texts.
class NumberText {
 public:
  // Decimal digits with an optional leading '-', within 64 bits.
  static std::optional<std::int64_t> wholeNumber(std::string_view text);
  // A finite decimal number.
  static std::optional<double> finiteNumber(std::string_view text);
  // The shortest digits that read back as `value`, in positional notation with no exponent: an
  // integral value as its digits with no fraction (1e300 as 1 and 300 zeros), zero as "0".
  // Infinities and NaN as "inf", "-inf" and "nan".
  static std::string decimal(double value);
};

}  // namespace vexora
