#pragma once
#include <string_view>

namespace vexora {

// Keys of the time record; kTIME also names the record itself.
class VX_Time {
 public:
  static constexpr std::string_view kTIME = "time";
  static constexpr std::string_view kDATE = "date";
  static constexpr std::string_view kEPOCH = "time_e";
};

}  // namespace vexora
