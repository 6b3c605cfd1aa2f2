#include "context/VXApplicationModel.hpp"

#include "platform/Bundle.hpp"

namespace vexora {

std::string VXApplicationModel::getVersionNumber() {
  const auto version = platform::Bundle::main().infoValue("CFBundleShortVersionString");
  if (version && version->is_string()) return version->get<std::string>();
  return "";
}

std::string VXApplicationModel::vx_GetBundelID() {
  return platform::Bundle::main().bundleIdentifier().value_or("");
}

}  // namespace vexora
