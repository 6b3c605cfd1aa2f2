#pragma once
#include <string_view>

namespace vexora {

// Keys of the event record as the simple event writes it and the object store reads it back.
// Records written with VX_OtherEvent are read with these keys: the two groups must stay equal.
class VX_SimpleEvent {
 public:
  static constexpr std::string_view kEVENTS = "events";
  static constexpr std::string_view kNAME = "name";
  static constexpr std::string_view kDATE = "date";
  static constexpr std::string_view kTIME = "time";
  static constexpr std::string_view kDURATION = "duration";
  static constexpr std::string_view kPARAMS = "params";
  static constexpr std::string_view kVALUE = "value";
  static constexpr std::string_view kCOUNT = "countEvent";
};

}  // namespace vexora
