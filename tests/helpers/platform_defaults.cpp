// Prints what the process's default platform services see, one "name=value" line each.
#include <iostream>

#include "platform/Bundle.hpp"
#include "platform/Device.hpp"
#include "platform/FileManager.hpp"

int main() {
  using namespace vexora::platform;
  // Everything is read before printing: reading may write console lines of its own.
  const auto identifier = Bundle::main().bundleIdentifier().value_or("(none)");
  const auto version =
      Bundle::main().infoValue("CFBundleShortVersionString").value_or("(none)").dump();
  const auto home = FileManager::defaultManager().applicationHome().string();
  const auto systemName = Device::current().systemName();
  std::cout << "bundleIdentifier=" << identifier << "\n"
            << "version=" << version << "\n"
            << "home=" << home << "\n"
            << "systemName=" << systemName << "\n";
  return 0;
}
