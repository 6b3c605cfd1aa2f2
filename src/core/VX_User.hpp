#pragma once
#include <string_view>

namespace vexora {

// Keys of the user record; kUSER names the record itself.
class VX_User {
 public:
  static constexpr std::string_view kVEXORA_ID = "id";
  static constexpr std::string_view kUSER = "user";
  static constexpr std::string_view kIDFA = "idfa";
  static constexpr std::string_view kAD_ID = "advertisingId";
  static constexpr std::string_view kIMEI = "imei";
  static constexpr std::string_view kDEVICE_ID = "deviceId";
};

}  // namespace vexora
