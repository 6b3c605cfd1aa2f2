/*
 * Builds a request address: it picks the endpoint by kind, encrypts the device id text with the
 * configured password, then appends the query parameters in a fixed order. Configuration requests
 * omit the user id and are not printed.
 */
#include "core/encriptedURL.hpp"

#include <optional>

#include "core/BundleVersion.hpp"
#include "core/StoredSettings.hpp"
#include "core/VXSettings.hpp"
#include "core/VX_API.hpp"
#include "core/VX_Constant.hpp"
#include "platform/Console.hpp"

namespace vexora {

// Uses secureRandomBytes; the three-argument form lets another random source be passed in.
std::string encriptedURL(std::string_view appkey, TypeAPIUrl type) {
  return encriptedURL(appkey, type, &secureRandomBytes);
}

std::string encriptedURL(std::string_view appkey, TypeAPIUrl type, RandomSource random) {
  const std::string* endpoint = nullptr;
  switch (type) {
    case TypeAPIUrl::cofiguration:
      endpoint = &VX_API::kCONFIGURATION_URl();
      break;
    case TypeAPIUrl::event:
      endpoint = &VX_API::kEVENT_URl();
      break;
    case TypeAPIUrl::firebase:
      endpoint = &VX_API::kFIREBASE_TOKEN_UPDATe();
      break;
  }
  // Encrypted anew on every call with salts from `random`, so two addresses for the same device
  // differ in deviceId.
  const std::optional<std::string> deviceId = encryptMessage(
      VX_Constant::kDEVICE_ID(), VXSettings::deviceIdPassword(), random);
  if (!deviceId) return {};

  std::string address = "https://";
  address.append(appkey).append(".").append(*endpoint);
  address.append(VX_Constant::kAPP_KEY_PARAM).append("=").append(appkey);
  address.append("&")
      .append(VX_API::kQUERY_SDK_VERSION)
      .append("=")
      .append(VX_API::kSDK_VERSION_NO);
  address.append("&").append(VX_API::kQUERY_APP_VERSION).append("=").append(bundleShortVersion());
  if (type != TypeAPIUrl::cofiguration) {
    address.append("&").append(VX_API::kQUERY_USER_ID).append("=");
    // The user id stored under kVX_USER_ID, appended as is.
    address.append(getUserDefault(VX_Constant::kVX_USER_ID));
  }
  address.append("&").append(VX_API::kQUERY_DEVICE_ID).append("=").append(*deviceId);

  if (type != TypeAPIUrl::cofiguration) {
    platform::Console& console = platform::Console::standard();
    console.printLine("vexora configUrl........................" + address);
    console.printLine("vexora appkey........................." + std::string(appkey));
  }
  return address;
}

std::string encriptedConfigurationURL() { return {}; }

}  // namespace vexora
