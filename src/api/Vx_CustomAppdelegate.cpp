#include "api/Vx_CustomAppdelegate.hpp"

#include <mutex>
#include <optional>

#include "platform/Clock.hpp"
#include "platform/Platform.hpp"
#include "storage/VXOfflineStorage.hpp"

namespace vexora {

namespace {

// When the current foreground session began; absent while none is open.
struct SessionStart {
  std::mutex mutex;
  std::optional<platform::WallTime> start_date;
};

SessionStart& sessionStart() {
  static auto* state = new SessionStart;
  return *state;
}

}  // namespace

void Vx_CustomAppdelegate::vx_Open(const std::string&) {}

void Vx_CustomAppdelegate::vx_Appdelegate(Vexora::Application, const std::string&,
                                          const Vexora::OpenURLOptions&) {}

void Vx_CustomAppdelegate::vx_applicationDidEnterBackground(Vexora::Application) {
  std::optional<platform::WallTime> start;
  const platform::WallTime end = platform::Platform::clock().now();
  {
    // Taken and cleared together, so two background calls never store the same session twice.
    std::lock_guard<std::mutex> lock(sessionStart().mutex);
    start.swap(sessionStart().start_date);
  }
  if (!start) return;
  VXOfflineStorage::vx_SaveSession({{"start_date", *start}, {"end_date", end}});
}

void Vx_CustomAppdelegate::vx_applicationDidBecomeActive(Vexora::Application) {
  const platform::WallTime now = platform::Platform::clock().now();
  std::lock_guard<std::mutex> lock(sessionStart().mutex);
  sessionStart().start_date = now;
}

}  // namespace vexora
