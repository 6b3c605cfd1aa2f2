#include "core/VX_API.hpp"

#include "core/VXSettings.hpp"

namespace vexora {

const std::string& VX_API::kBASE_URL() {
  static const std::string* const url = new std::string(VXSettings::collectorHost() + "/intf/a/1/");
  return *url;
}

const std::string& VX_API::kCONFIGURATION_URl() {
  static const std::string* const url = new std::string(kBASE_URL() + "new?");
  return *url;
}

const std::string& VX_API::kEVENT_URl() {
  static const std::string* const url = new std::string(kBASE_URL() + "log?");
  return *url;
}

const std::string& VX_API::kFIREBASE_TOKEN_UPDATe() {
  static const std::string* const url = new std::string(kBASE_URL() + "fcmtoken?");
  return *url;
}

}  // namespace vexora
