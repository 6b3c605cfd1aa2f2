/*
 * Gathers the five context records of a configuration request into one JSON object, building each
 * with one model call per request. The calls run in a fixed order, time first, and only the
 * application record depends on the app key.
 */
#include "context/VXContextRecords.hpp"

#include "context/VXApplicationModel.hpp"
#include "context/VXDeviceModel.hpp"
#include "context/VXReferrerModel.hpp"
#include "context/VXUserModel.hpp"
#include "core/VXDateModel.hpp"
#include "core/VX_Application.hpp"
#include "core/VX_Device.hpp"
#include "core/VX_Referrer.hpp"
#include "core/VX_Time.hpp"
#include "core/VX_User.hpp"

namespace vexora {

nlohmann::json VXContextRecords::forConfiguration(const std::string& appKey) {
  nlohmann::json body = nlohmann::json::object();
  body[VX_Time::kTIME] = VXDateModel::vx_GetTimeParameter();
  body[VX_Device::kDEVICE] = VXDeviceModel::vx_GetDeviceParameters();
  body[VX_User::kUSER] = VXUserModel::vx_GetUserParameter();
  body[VX_Application::kAPPLICATION] = VXApplicationModel::vx_GetApplicationParameters(appKey);
  body[VX_Referrer::kREFERRER] = VXReferrerModel::vx_GetReferrerParameters();
  return body;
}

}  // namespace vexora
