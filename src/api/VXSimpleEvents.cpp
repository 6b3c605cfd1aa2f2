/*
 * Posts one event record at once instead of storing it: the stored app key picks the context
 * records and the endpoint URL, and the record goes out as a one-element events array.
 */
#include "api/VXSimpleEvents.hpp"

#include <string>

#include "context/VXContextRecords.hpp"
#include "core/StoredSettings.hpp"
#include "core/VX_Constant.hpp"
#include "core/VX_SimpleEvent.hpp"
#include "core/encriptedURL.hpp"
#include "storage/VXServiceController.hpp"

namespace vexora {

void VXSimpleEvents::vx_SimpleEventService(const nlohmann::json& paramDict) {
  const std::string appKey = getUserDefault(VX_Constant::kAPP_KEY);
  nlohmann::json parameters = VXContextRecords::forConfiguration(appKey);
  parameters[VX_SimpleEvent::kEVENTS] = nlohmann::json::array({paramDict});
  // Both callbacks are empty, so the answer and any failure are dropped.
  VXServiceController::instance()->hitPostService(
      parameters, encriptedURL(appKey, TypeAPIUrl::cofiguration), [] {}, [](auto) {});
}

}  // namespace vexora
