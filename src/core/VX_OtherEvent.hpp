/*
 * Repeats VX_SimpleEvent's key texts as a group of its own and checks at compile time that the two
 * still match.
 */
#pragma once
#include <string_view>

#include "core/VX_SimpleEvent.hpp"

namespace vexora {

// Keys of the event record as every other event call writes it; equal to VX_SimpleEvent's.
class VX_OtherEvent {
 public:
  static constexpr std::string_view kEVENTS = "events";
  static constexpr std::string_view kNAME = "name";
  static constexpr std::string_view kDATE = "date";
  static constexpr std::string_view kTIME = "time";
  static constexpr std::string_view kDURATION = "duration";
  static constexpr std::string_view kPARAMS = "params";
  static constexpr std::string_view kVALUE = "value";
  // Not VX_Batch::kEVENT_COUNT ("count"): this key belongs to the event record, that one to the
  // batch body.
  static constexpr std::string_view kCOUNT = "countEvent";
};

// Fails the build when any key differs, for example kCOUNT changed here to "count", since records
// written with these keys are read back with VX_SimpleEvent's.
static_assert(VX_OtherEvent::kEVENTS == VX_SimpleEvent::kEVENTS &&
                  VX_OtherEvent::kNAME == VX_SimpleEvent::kNAME &&
                  VX_OtherEvent::kDATE == VX_SimpleEvent::kDATE &&
                  VX_OtherEvent::kTIME == VX_SimpleEvent::kTIME &&
                  VX_OtherEvent::kDURATION == VX_SimpleEvent::kDURATION &&
                  VX_OtherEvent::kPARAMS == VX_SimpleEvent::kPARAMS &&
                  VX_OtherEvent::kVALUE == VX_SimpleEvent::kVALUE &&
                  VX_OtherEvent::kCOUNT == VX_SimpleEvent::kCOUNT,
              "event records are written with one group's keys and read with the other's");

}  // namespace vexora
