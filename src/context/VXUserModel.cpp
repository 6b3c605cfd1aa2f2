/*
 * Builds the user record from the advertising identifier, the vendor identifier and the stored
 * collector user id, with empty texts for the identifiers this platform lacks.
 */
#include "context/VXUserModel.hpp"

#include <string>

#include "context/Vx_IDFA.hpp"
#include "core/StoredSettings.hpp"
#include "core/VX_Constant.hpp"
#include "core/VX_User.hpp"
#include "platform/Device.hpp"

namespace vexora {

nlohmann::json VXUserModel::vx_GetUserParameter() {
  const std::string deviceId = platform::Device::current().identifierForVendor().value_or("");
  nlohmann::json record = nlohmann::json::object();
  record[VX_User::kIDFA] = Vx_IDFA::identifier();
  record[VX_User::kAD_ID] = "";
  record[VX_User::kIMEI] = "";
  record[VX_User::kDEVICE_ID] = deviceId;
  const std::string userId = getUserDefault(VX_Constant::kVX_USER_ID);
  // An empty stored id leaves the key out rather than sending an empty text.
  if (!userId.empty()) record[VX_User::kVEXORA_ID] = userId;
  return record;
}

}  // namespace vexora
