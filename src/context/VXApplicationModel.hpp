#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace vexora {

// The host application as the collector sees it: who it is and when it was installed.
class VXApplicationModel {
 public:
  // The application record of a configuration request, every value a text. The first call after
  // installation also stores the install time.
  static nlohmann::json vx_GetApplicationParameters(const std::string& vexoraKey);
  // "CFBundleShortVersionString" of the main bundle; "" when missing or not a text.
  static std::string getVersionNumber();
  // The main bundle's identifier; "" when it has none.
  static std::string vx_GetBundelID();
};

}  // namespace vexora
