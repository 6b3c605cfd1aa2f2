/*
 * Reads the short version from the main bundle's Info dictionary and accepts only a text value.
 */
#include "core/BundleVersion.hpp"

#include "platform/Bundle.hpp"

namespace vexora {

std::string bundleShortVersion() {
  const auto version = platform::Bundle::main().infoValue("CFBundleShortVersionString");
  if (version && version->is_string()) return version->get<std::string>();
  return "";
}

}  // namespace vexora
