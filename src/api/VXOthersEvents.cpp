#include "api/VXOthersEvents.hpp"

#include "api/VXSimpleEvents.hpp"

namespace vexora {

// The same request: the two kinds of record differ only in which key group names their keys,
// and both groups hold the same texts.
void VXOthersEvents::vx_OthersEventService(const nlohmann::json& paramDict) {
  VXSimpleEvents::vx_SimpleEventService(paramDict);
}

}  // namespace vexora
