#pragma once
#include <string>
#include <string_view>

namespace vexora {

// The library version and the collector's endpoint addresses (without scheme; each endpoint
// ends with the "?" that opens its query). The addresses rest on VXSettings::collectorHost() and
// are built once, at first use.
class VX_API {
 public:
  static constexpr std::string_view kSDK_VERSION_NO = "4.1.0";
  // <collector host>/intf/a/1/
  static const std::string& kBASE_URL();
  static const std::string& kCONFIGURATION_URl();
  static const std::string& kEVENT_URl();
  static const std::string& kFIREBASE_TOKEN_UPDATe();

  // The parts of those addresses, which the collector reads back.
  static constexpr std::string_view kPATH = "/intf/a/1/";
  static constexpr std::string_view kREGISTRATION_ENDPOINT = "new";
  static constexpr std::string_view kBATCH_ENDPOINT = "log";
  static constexpr std::string_view kTOKEN_ENDPOINT = "fcmtoken";
  static constexpr std::string_view kQUERY_SDK_VERSION = "sdkversion";
  static constexpr std::string_view kQUERY_APP_VERSION = "Appversion";
  static constexpr std::string_view kQUERY_USER_ID = "userid";
  static constexpr std::string_view kQUERY_DEVICE_ID = "deviceId";
};

}  // namespace vexora
