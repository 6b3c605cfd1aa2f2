// A small host application: registers with the collector, reports a session, a screen flow and
// one event of each kind, hands over a push token, and runs the library's main loop on its own
// thread until its first batch has gone out and been answered.
//   vexora-demo <app key> [seconds to run, default 40]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <vexora/Vexora.hpp>
#include <vexora/VexoraMainLoop.hpp>

namespace {

void reportActivity() {
  Vexora::vx_ApplicationDidBecomeActive(nullptr);
  Vexora::addScreen("Home");
  Vexora::addScreen("Catalog");
  Vexora::addScreen("Product");
  Vexora::deleteScreen("Product");

  Vexora::vx_SimpleEvent("app_open");
  Vexora::vx_CountingEvent("search", {{{"query", "running shoes"}}, {{"results", "42"}}});
  Vexora::vx_ComputingEvent("add_to_cart", "item", "running shoes", "2");
  Vexora::vx_DailyUniqueEvent("daily_login", "login_day", "demo");
  Vexora::vx_PermanentUniqueEvent("tutorial_done", "step", "last");
  Vexora::vx_CustomUniqueEvent("promo_seen", "campaign", "spring", 3600);
  Vexora::vx_RevenueEvent(4999);
  Vexora::vx_Age(34);
  Vexora::vx_Gender(vx_GenderType::female);
  Vexora::update("demo-push-token-0001");

  Vexora::vx_ApplicationDidEnterBackground(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const char* key = argc > 1 ? argv[1] : std::getenv("VEXORA_APP_KEY");
  if (key == nullptr || *key == '\0') {
    std::fprintf(stderr, "usage: vexora-demo <app key> [seconds to run, default 40]\n");
    return 2;
  }
  const long seconds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 40;

  // This host has no use for location. Left allowed, start-up asks for location permission,
  // and since the host's Info.plist (beside the executable, or VEXORA_INFO_PLIST) names no
  // location usage description, the library prints "Error 10002 ..." to say it cannot ask.
  Vexora::setAllowLocationUpdate(false);
  Vexora::config(key);
  reportActivity();

  // The first upload tick comes 30 s after registration; its answer and the deletes of what the
  // collector confirmed follow within a few seconds. The console shows each exchange.
  VexoraMainLoop::runUntil(std::chrono::steady_clock::now() +
                           std::chrono::seconds(seconds > 0 ? seconds : 40));
  return 0;
}
