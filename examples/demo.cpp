// A small host application: registers with the collector, reports a session, a screen flow and
// one event of each kind, hands over a push token, and runs its main loop until the library's
// first batch is confirmed (the local store is then empty).
//   vexora-demo <app key> [seconds to wait, default 120]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/RunLoop.hpp"
#include "storage/VXOfflineStorage.hpp"
#include "vexora/Vexora.hpp"

using namespace std::chrono_literals;

namespace {

std::size_t storedRecords() {
  using vexora::VXOfflineStorage;
  return VXOfflineStorage::vx_FetchAllStoredEvents().first.size() +
         VXOfflineStorage::vx_FetchAllSessions().first.size() +
         VXOfflineStorage::vx_FetchAllUserFlow().first.size();
}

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
    std::fprintf(stderr, "usage: vexora-demo <app key> [seconds to wait]\n");
    return 2;
  }
  const long limit = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 120;

  Vexora::config(key);
  reportActivity();

  // The first upload tick comes 30 s after registration; a confirmed batch empties the store
  // (the deferred deletes follow the answer by about a second).
  auto& loop = vexora::platform::RunLoop::main();
  bool confirmed = false;
  auto watch = loop.scheduleTimer(1s, true, [&](vexora::platform::Timer&) {
    if (storedRecords() == 0) confirmed = true;
  });
  loop.runUntil([&] { return confirmed; }, std::chrono::seconds(limit > 0 ? limit : 120));
  watch->invalidate();
  if (!confirmed) {
    std::fprintf(stderr, "vexora-demo: no batch was confirmed within %ld seconds\n", limit);
    return 1;
  }
  std::printf("vexora-demo: the collector confirmed the batch; the local store is empty\n");
  return 0;
}
