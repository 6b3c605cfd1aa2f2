#pragma once
#include <string>

namespace vexora {

// "CFBundleShortVersionString" of the main bundle; "" when missing or not a text. Read here, below
// the context records, because the service addresses carry it too.
std::string bundleShortVersion();

}  // namespace vexora
