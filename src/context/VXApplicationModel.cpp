/*
 * Assembles the application record of a configuration request from the main bundle's version and
 * identifier, the SDK version, a fixed channel and the date model's install and epoch times. Every
 * value is read afresh at each call.
 */
#include "context/VXApplicationModel.hpp"

#include "core/BundleVersion.hpp"
#include "core/VXDateModel.hpp"
#include "core/VX_API.hpp"
#include "core/VX_Application.hpp"
#include "platform/Bundle.hpp"

namespace vexora {

nlohmann::json VXApplicationModel::vx_GetApplicationParameters(const std::string& vexoraKey) {
  nlohmann::json record = nlohmann::json::object();
  record[VX_Application::kAPP_KEY] = vexoraKey;
  record[VX_Application::kAPP_VERSION] = getVersionNumber();
  record[VX_Application::kAPP_CHANNEL] = "Organic";
  record[VX_Application::kSDK_VERSION] = VX_API::kSDK_VERSION_NO;
  record[VX_Application::kINSTALL_SOURCE] = vx_GetBundelID();
  record[VX_Application::kINSTALL_TIME] = VXDateModel::vx_GetInstallTime();
  // The building time, not the install time.
  record[VX_Application::kINSTALL_TIME_EPOCH] = VXDateModel::vx_GetEpochTime();
  return record;
}

std::string VXApplicationModel::getVersionNumber() { return bundleShortVersion(); }

std::string VXApplicationModel::vx_GetBundelID() {
  // A bundle without an identifier gives an empty text, not an absent value, so the record always
  // carries the key.
  return platform::Bundle::main().bundleIdentifier().value_or("");
}

}  // namespace vexora
