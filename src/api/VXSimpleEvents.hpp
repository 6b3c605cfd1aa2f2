#pragma once
#include <nlohmann/json.hpp>

namespace vexora {

// Sends one event record at once, with the full context, instead of storing it. Nothing in the
// library calls it and the host cannot reach it; the answer is ignored. Safe from any thread.
class VXSimpleEvents {
 public:
  VXSimpleEvents() = default;
  // Form-encoded POST of the five context records and "events" = [paramDict] to the
  // configuration endpoint, under the stored app key.
  static void vx_SimpleEventService(const nlohmann::json& paramDict);
};

}  // namespace vexora
