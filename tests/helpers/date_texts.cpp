// Prints the texts made of one moment, 2025-12-31 23:30:00 UTC, in the zone the process was
// started with (TZ), one "name=value" line each: the device's zone and the local text, which
// follow it, and the texts that are UTC whatever the zone (the stored-time description and an
// Info.plist date).
#include <chrono>
#include <iostream>

#include "core/Date.hpp"
#include "platform/TimeZone.hpp"
#include "platform/linux/LinuxBundle.hpp"

int main() {
  using namespace vexora;
  const platform::WallTime moment{std::chrono::seconds(1767223800)};
  const auto info = platform::LinuxBundle::parseInfoPlist(
      R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
      R"(<key>built</key><date>2025-12-31T23:30:00Z</date></dict></plist>)");
  std::cout << "zone=" << platform::TimeZone::current().identifier() << "\n"
            << "local=" << Date(moment).convertToString("yyyy-MM-dd HH:mm:ss") << "\n"
            << "description=" << Date(moment).description() << "\n"
            << "plistDate=" << (info ? info->value("built", "") : "") << "\n";
  return 0;
}
