/*
 * Wraps the vendor identifier into the device id text and keeps that text for the life of the
 * process.
 */
#include "core/VX_Constant.hpp"

#include "platform/Device.hpp"
#include "platform/Platform.hpp"

namespace vexora {

std::string VX_Constant::deviceIdText(const std::optional<std::string>& identifierForVendor) {
  if (!identifierForVendor) return "nil";
  return "Optional(\"" + *identifierForVendor + "\")";
}

const std::string& VX_Constant::kDEVICE_ID() {
  // The device is asked only once, so a later change of its vendor identifier is not seen.
  static const std::string* const text =
      new std::string(deviceIdText(platform::Platform::device().identifierForVendor()));
  return *text;
}

}  // namespace vexora
