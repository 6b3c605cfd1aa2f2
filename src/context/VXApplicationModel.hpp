#pragma once
#include <string>

namespace vexora {

// The host application as the collector sees it: who it is and when it was installed.
class VXApplicationModel {
 public:
  // "CFBundleShortVersionString" of the main bundle; "" when missing or not a text.
  static std::string getVersionNumber();
  // The main bundle's identifier; "" when it has none.
  static std::string vx_GetBundelID();
};

}  // namespace vexora
