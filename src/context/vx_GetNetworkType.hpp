#pragma once
#include <string>

namespace vexora {

// The network type sent with the device record. The collector only distinguishes it in name:
// the network itself is not examined.
std::string vx_GetNetworkType();

}  // namespace vexora
