#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace vexora {

// Numbers read back from stored texts: the whole text must be the number, nothing around it.
class NumberText {
 public:
  // Decimal digits with an optional leading '-', within 64 bits.
  static std::optional<std::int64_t> wholeNumber(std::string_view text);
  // A finite decimal number.
  static std::optional<double> finiteNumber(std::string_view text);
};

}  // namespace vexora
