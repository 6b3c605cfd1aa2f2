// Reads the device id text from many threads at once on a fake device, then again after the
// device's answer changed. Argument: "with-id" or "without-id". Prints "name=value" lines.
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/VX_Constant.hpp"
#include "platform/Platform.hpp"
#include "support/FakeDevice.hpp"

int main(int argc, char** argv) {
  using vexora::VX_Constant;
  const bool withId = argc > 1 && std::string(argv[1]) == "with-id";
  vexora::test::FakeDevice device;
  device.setIdentifierForVendor(
      withId ? std::optional<std::string>("E621E1F8-C36C-495A-93FC-0C247A3E6E5F") : std::nullopt);
  vexora::platform::Platform::ScopedOverride scope({.device = &device});

  std::vector<std::string> seen(16);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = VX_Constant::kDEVICE_ID(); });
  }
  for (auto& t : threads) t.join();

  device.setIdentifierForVendor(
      withId ? std::nullopt : std::optional<std::string>("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
  std::cout << "text=" << seen[0] << "\n"
            << "distinct=" << std::set<std::string>(seen.begin(), seen.end()).size() << "\n"
            << "requests=" << device.identifierRequests() << "\n"
            << "later=" << VX_Constant::kDEVICE_ID() << "\n";
  return 0;
}
