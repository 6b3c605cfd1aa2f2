#pragma once
#include <nlohmann/json.hpp>

namespace vexora {

// The immediate send of an event record of the other event calls; as VXSimpleEvents, which it
// shares its request with. Nothing calls it.
class VXOthersEvents {
 public:
  VXOthersEvents() = default;
  static void vx_OthersEventService(const nlohmann::json& paramDict);
};

}  // namespace vexora
