// Reads the once-per-process model and density values from several threads at once, with the
// real Linux services, and prints what each thread saw as JSON; with the argument "record", the
// device record each thread built instead. With "change": reads them on one thread with a fake
// screen and machine name, changes both, reads again and prints the two readings.
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/UIDevice.hpp"
#include "context/UIScreen.hpp"
#include "context/VXDeviceModel.hpp"
#include "platform/Platform.hpp"
#include "support/FakeEnvironment.hpp"
#include "support/FakeScreen.hpp"
#include "support/FakeUname.hpp"

namespace {

nlohmann::json orNull(const std::optional<double>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json();
}

nlohmann::json orNull(const std::optional<vexora::platform::Size>& v) {
  return v ? nlohmann::json::array({v->width, v->height}) : nlohmann::json();
}

nlohmann::json readAll() {
  using vexora::UIDevice;
  using vexora::UIScreen;
  return {
      {"pointsPerInch", orNull(UIScreen::pointsPerInch())},
      {"modelName", UIDevice::vx_modelName()},
      {"modelIdentifier", UIDevice::modelIdentifier()},
      {"pixelsPerInch", orNull(UIScreen::pixelsPerInch())},
      {"pixelsPerCentimeter", orNull(UIScreen::pixelsPerCentimeter())},
      {"pointsPerCentimeter", orNull(UIScreen::pointsPerCentimeter())},
      {"dimensionInInches", orNull(UIScreen::dimensionInInches())},
      {"dimensionInCentimeters", orNull(UIScreen::dimensionInCentimeters())},
  };
}

}  // namespace

// An iPhone X screen, then an iPad 2 one: a value computed again would show the change.
nlohmann::json readBeforeAndAfterAChange() {
  vexora::test::FakeScreen screen(375, 812, 3);
  vexora::test::FakeUname uname("iPhone10,3");
  vexora::test::FakeEnvironment environment;
  vexora::platform::Platform::ScopedOverride scope(
      {.screen = &screen, .uname = &uname, .environment = &environment});
  nlohmann::json first = readAll();
  screen.set(768, 1024, 1);
  uname.setMachine("iPad2,1");
  return {std::move(first), readAll()};
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "change") {
    std::cout << readBeforeAndAfterAChange().dump() << std::endl;
    return 0;
  }
  const bool record = argc > 1 && std::string(argv[1]) == "record";
  std::vector<nlohmann::json> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i, record] {
      seen[i] = record ? vexora::VXDeviceModel::vx_GetDeviceParameters() : readAll();
    });
  }
  for (auto& t : threads) t.join();
  std::cout << nlohmann::json(seen).dump() << std::endl;
  return 0;
}
