/*
 * Each address is built at its first call from kBASE_URL, which is the configured host plus kPATH.
 * With host "h:8443", the event address is "h:8443/intf/a/1/log?".
 */
#include "core/VX_API.hpp"

#include "core/VXSettings.hpp"

namespace vexora {

const std::string& VX_API::kBASE_URL() {
  // The string is never freed, so no destructor runs at exit, and the local static is initialized
  // once even under concurrent first calls.
  static const std::string* const url =
      new std::string(VXSettings::collectorHost() + std::string(kPATH));
  return *url;
}

const std::string& VX_API::kCONFIGURATION_URl() {
  static const std::string* const url =
      new std::string(kBASE_URL() + std::string(kREGISTRATION_ENDPOINT) + "?");
  return *url;
}

const std::string& VX_API::kEVENT_URl() {
  static const std::string* const url =
      new std::string(kBASE_URL() + std::string(kBATCH_ENDPOINT) + "?");
  return *url;
}

const std::string& VX_API::kFIREBASE_TOKEN_UPDATe() {
  static const std::string* const url =
      new std::string(kBASE_URL() + std::string(kTOKEN_ENDPOINT) + "?");
  return *url;
}

}  // namespace vexora
