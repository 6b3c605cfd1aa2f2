// Prints the process settings and the addresses built on them, one "name=value" line each.
#include <iostream>

#include "core/VXSettings.hpp"
#include "core/VX_API.hpp"

int main() {
  using namespace vexora;
  // Read before printing: a bad setting writes a console line of its own.
  const auto base = VX_API::kBASE_URL();
  const auto password = VXSettings::deviceIdPassword();
  std::cout << "base=" << base << "\n"
            << "configuration=" << VX_API::kCONFIGURATION_URl() << "\n"
            << "event=" << VX_API::kEVENT_URl() << "\n"
            << "firebase=" << VX_API::kFIREBASE_TOKEN_UPDATe() << "\n"
            << "password=" << password << "\n";
  return 0;
}
