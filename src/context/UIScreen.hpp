#pragma once
#include <optional>
#include <string_view>

#include "platform/Screen.hpp"

namespace vexora {

// How densely the main screen's pixels are packed, from the model's entry in a table of known
// screens. Every value is computed once per process at its first read (safe under concurrent
// first reads) and is absent exactly when the model is not in the table.
class UIScreen {
 public:
  static std::optional<double> pixelsPerInch();
  static std::optional<double> pixelsPerCentimeter();
  // Pixels per inch over the main screen's native scale, as read at the first call.
  static std::optional<double> pointsPerInch();
  static std::optional<double> pointsPerCentimeter();
  // The main screen's native bounds in inches and centimetres.
  static std::optional<platform::Size> dimensionInInches();
  static std::optional<platform::Size> dimensionInCentimeters();

  // The table entry of an identifier: whole-text, case-sensitive equality.
  static std::optional<double> pixelsPerInchOf(std::string_view identifier);
};

}  // namespace vexora
