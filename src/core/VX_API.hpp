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
};

}  // namespace vexora
