#pragma once
#include <nlohmann/json.hpp>

namespace vexora {

// Campaign fields of the configuration request. Attribution is decided by the collector, so the
// campaign texts are empty and only the opening time is real.
class VXReferrerModel {
 public:
  static nlohmann::json vx_GetReferrerParameters();
};

}  // namespace vexora
