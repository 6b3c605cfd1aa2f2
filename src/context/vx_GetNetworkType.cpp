/*
 * Returns the fixed text "wifi" at every call.
 */
#include "context/vx_GetNetworkType.hpp"

namespace vexora {

std::string vx_GetNetworkType() { return "wifi"; }

}  // namespace vexora
