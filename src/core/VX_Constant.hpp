#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vexora {

// Stored-setting keys, member names of the configuration answer and of the push-token request,
// the creation-time attribute of a stored event, and the device id text.
// Fixed texts are compile-time constants (no destructor runs at exit while a background thread
// may still read them); the device id text is built once, at first use.
class VX_Constant {
 public:
  static constexpr std::string_view kAPP_KEY = "vexoraappkeyconstant";
  static constexpr std::string_view kSUCCESS = "success";
  static constexpr std::string_view kVX_USER_ID = "vexora_userId";
  static constexpr std::string_view kUSER_ID = "userId";
  static constexpr std::string_view kUSER = "user";
  static constexpr std::string_view kCREATED_TIME = "createdDate";
  static constexpr std::string_view kDAILY_UNIQUE_TIME = "vx_daily_unique_time";
  static constexpr std::string_view kCUSTOM_UNIQUE_TIME = "vx_CustomUnique_time";
  static constexpr std::string_view kCUSTOM_TIME_INTERVAL = "interval_vx_interval";
  static constexpr std::string_view kTOKEN = "token";
  static constexpr std::string_view kAPP_KEY_PARAM = "appkey";
  static constexpr std::string_view kIS_FIR_TOKEN_UPDATE = "isfireBaseTOOkenUPdted";
  static constexpr std::string_view kTOKEN_STORED = "vxeoraTokenSTOreLocal";
  static constexpr std::string_view kINTERVAL_FCM_TOKEN = "vexoRATImeFCMINterval";
  // "Optional(\"<vendor identifier>\")" (48 characters), or "nil" when the device gave no vendor
  // identifier at the first use; the collector expects this wrapped form. Built exactly once per
  // process, even under concurrent first use.
  static const std::string& kDEVICE_ID();
  static constexpr std::string_view MISC_CUSTOM_ONE = "custom_one";
  static constexpr std::string_view MISC_CUSTOM_TWO = "custom_two";
  static constexpr std::string_view MISC_CUSTOM_THREE = "custom_three";
  static constexpr std::string_view MISC_CUSTOM_FOUR = "custom_four";
  static constexpr std::string_view MISC_CUSTOM_FIVE = "custom_five";
  static constexpr std::string_view kUSER_AGENT = "vxUserAgent";
  static constexpr std::string_view kLAT = "vxLATitudeVX";
  static constexpr std::string_view kLONG = "vxLONGitudeVX";

  // The device id text for a vendor identifier (nullopt: none).
  static std::string deviceIdText(const std::optional<std::string>& identifierForVendor);
};

}  // namespace vexora
