/*
 * Builds the device record from the platform's device, screen and locale readings, the carrier
 * codes, the stored user-agent text, the tracking state and the screen density. Every reading is
 * taken at the call, so two records can differ if the device changes between them.
 */
#include "context/VXDeviceModel.hpp"

#include "context/UIDevice.hpp"
#include "context/UIScreen.hpp"
#include "context/VxCarrierInformation.hpp"
#include "context/Vx_IDFA.hpp"
#include "context/vx_GetNetworkType.hpp"
#include "core/StoredSettings.hpp"
#include "core/VX_Constant.hpp"
#include "core/VX_Device.hpp"
#include "platform/Device.hpp"
#include "platform/Locale.hpp"
#include "platform/Screen.hpp"

namespace vexora {

nlohmann::json VXDeviceModel::vx_GetDeviceParameters() {
  auto& device = platform::Device::current();
  nlohmann::json record = nlohmann::json::object();
  record[VX_Device::kMODEL] = UIDevice::vx_modelName();
  record[VX_Device::kBRAND] = VX_Device::kBRAND_DEFAULT;
  record[VX_Device::kOS] = device.systemName();
  record[VX_Device::kOS_VERSION] = device.systemVersion();
  const auto bounds = platform::Screen::main().bounds();
  record[VX_Device::kSCREEN_WIDTH] = bounds.size.width;
  record[VX_Device::kSCREEN_HEIGHT] = bounds.size.height;
  record[VX_Device::kLANGUAGE] = platform::Locale::currentLanguageCode();
  record[VX_Device::kMCC] = VxCarrierInformation::getMCC();
  record[VX_Device::kMNC] = VxCarrierInformation::getMNC();
  // The user agent comes from settings, so it holds whatever the last web-view capture stored
  // there.
  record[VX_Device::USER_AGENT] = getUserDefault(VX_Constant::kUSER_AGENT);
  record[VX_Device::kNETWORK_TYPE] = vx_GetNetworkType();
  // Location is captured separately and not sent in this record.
  record[VX_Device::kLATITUDE] = "";
  record[VX_Device::kLONGITUDE] = "";
  record[VX_Device::kACCURACY] = "";
  record[VX_Device::OPT_OUT] = Vx_IDFA::opt_out();
  // A model missing from the screen table sends 0.0 rather than leaving the key out.
  record[VX_Device::DEVICE_DENSITY] = UIScreen::pointsPerInch().value_or(0.0);
  return record;
}

std::string VXDeviceModel::getCountryCode() { return platform::Locale::current().countryCode(); }

}  // namespace vexora
