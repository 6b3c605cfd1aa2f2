#pragma once
#include <nlohmann/json.hpp>

namespace vexora {

// The identifiers of this installation, as the configuration request sends them.
class VXUserModel {
 public:
  // "idfa", "advertisingId", "imei", "deviceId" (the vendor identifier, read afresh), and "id"
  // only once the collector has assigned a user id; every value a text.
  static nlohmann::json vx_GetUserParameter();
};

}  // namespace vexora
