/*
 * Builds the referrer record: empty campaign texts, the current time in whole Unix seconds as the
 * opening time, and "-1" for the click and install-start times, every value a text.
 */
#include "context/VXReferrerModel.hpp"

#include <chrono>
#include <string>

#include "core/VX_Referrer.hpp"
#include "platform/Clock.hpp"
#include "platform/Platform.hpp"

namespace vexora {

nlohmann::json VXReferrerModel::vx_GetReferrerParameters() {
  nlohmann::json record = nlohmann::json::object();
  record[VX_Referrer::kUTM_SOURCE] = "";
  record[VX_Referrer::kUTM_MEDIUM] = "";
  record[VX_Referrer::kUTM_TERM] = "";
  record[VX_Referrer::kUTM_CONTENT_ID] = "";
  record[VX_Referrer::kUTM_CAMPAIGN] = "";
  record[VX_Referrer::kANID] = "";
  // Whole seconds, the fraction dropped (toward zero), not rounded.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      platform::Platform::clock().now().time_since_epoch());
  // For example, 1.9 s after the epoch gives "1", and 1.9 s before it gives "-1".
  record[VX_Referrer::kOPEN_TIME] = std::to_string(seconds.count());
  record[VX_Referrer::kCLICK_TIME] = "-1";
  record[VX_Referrer::kINSTALL_START_TIME] = "-1";
  return record;
}

}  // namespace vexora
