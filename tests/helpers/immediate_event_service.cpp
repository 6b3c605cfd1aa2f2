// Sends one event record through each immediate event service from a process of its own (the
// collector host is read once per process), then serves the main loop until it is killed.
//   immediate_event_service <app key>
#include <chrono>
#include <nlohmann/json.hpp>

#include "api/VXOthersEvents.hpp"
#include "api/VXSimpleEvents.hpp"
#include "core/StoredSettings.hpp"
#include "core/VX_Constant.hpp"
#include "platform/RunLoop.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  vexora::setUserDefault(vexora::VX_Constant::kAPP_KEY, argv[1]);
  vexora::VXSimpleEvents::vx_SimpleEventService(
      {{"name", "open"}, {"params", {{"", ""}}}, {"countEvent", "1"}});
  vexora::VXOthersEvents::vx_OthersEventService({{"name", "_revenue"},
                                                 {"params", {{{"name", "amount"}, {"value", 250}}}},
                                                 {"countEvent", "2"}});
  vexora::platform::RunLoop::main().runFor(std::chrono::minutes(2));
  return 0;
}
