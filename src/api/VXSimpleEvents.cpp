#include "api/VXSimpleEvents.hpp"

#include <string>

#include "api/StoredSettings.hpp"
#include "api/VXDateModel.hpp"
#include "api/VX_Application.hpp"
#include "api/VX_Constant.hpp"
#include "api/VX_Device.hpp"
#include "api/VX_Referrer.hpp"
#include "api/VX_SimpleEvent.hpp"
#include "api/VX_Time.hpp"
#include "api/VX_User.hpp"
#include "api/encriptedURL.hpp"
#include "context/VXApplicationModel.hpp"
#include "context/VXDeviceModel.hpp"
#include "context/VXReferrerModel.hpp"
#include "context/VXUserModel.hpp"
#include "storage/VXServiceController.hpp"

namespace vexora {

void VXSimpleEvents::vx_SimpleEventService(const nlohmann::json& paramDict) {
  const std::string appKey = getUserDefault(VX_Constant::kAPP_KEY);
  nlohmann::json parameters = {
      {std::string(VX_Time::kTIME), VXDateModel::vx_GetTimeParameter()},
      {std::string(VX_Device::kDEVICE), VXDeviceModel::vx_GetDeviceParameters()},
      {std::string(VX_User::kUSER), VXUserModel::vx_GetUserParameter()},
      {std::string(VX_Application::kAPPLICATION),
       VXApplicationModel::vx_GetApplicationParameters(appKey)},
      {std::string(VX_Referrer::kREFERRER), VXReferrerModel::vx_GetReferrerParameters()},
      {std::string(VX_SimpleEvent::kEVENTS), nlohmann::json::array({paramDict})},
  };
  VXServiceController::instance()->hitPostService(
      parameters, encriptedURL(appKey, TypeAPIUrl::cofiguration), [] {}, [](auto) {});
}

}  // namespace vexora
