#include "vexora/Vexora.hpp"

#include <mutex>
#include <string>
#include <vector>

#include "api/Vx_CustomAppdelegate.hpp"
#include "core/HostText.hpp"
#include "platform/Contained.hpp"
#include "storage/VXOfflineStorage.hpp"

namespace {

// The facade's process-wide state, never persisted and never destroyed.
struct FacadeState {
  std::mutex locationMutex;
  bool allowLocationUpdate = true;
  // The screens shown, in order, minus those removed. Its lock is held across the store call so
  // that steps reach the store in the order the list changed.
  std::mutex flowMutex;
  std::vector<std::string> arrAllFlow;
};

FacadeState& facade() {
  static auto* state = new FacadeState;
  return *state;
}

}  // namespace

Vexora Vexora::sharedInstance() { return Vexora(); }

bool Vexora::allowLocationUpdate() {
  return vexora::platform::contained<bool>(
      "Vexora::allowLocationUpdate",
      [&] {
        std::lock_guard<std::mutex> lock(facade().locationMutex);
        return facade().allowLocationUpdate;
      },
      true);
}

void Vexora::setAllowLocationUpdate(bool allow) {
  vexora::platform::contained("Vexora::setAllowLocationUpdate", [&] {
    std::lock_guard<std::mutex> lock(facade().locationMutex);
    facade().allowLocationUpdate = allow;
  });
}

void Vexora::vx_Open(const std::string& url) {
  vexora::platform::contained("Vexora::vx_Open",
                              [&] { vexora::Vx_CustomAppdelegate::vx_Open(url); });
}

void Vexora::vx_Appdelegate(Application application, const std::string& url,
                            const OpenURLOptions& options) {
  vexora::platform::contained("Vexora::vx_Appdelegate", [&] {
    vexora::Vx_CustomAppdelegate::vx_Appdelegate(application, url, options);
  });
}

void Vexora::vx_ApplicationDidEnterBackground(Application application) {
  vexora::platform::contained("Vexora::vx_ApplicationDidEnterBackground", [&] {
    vexora::Vx_CustomAppdelegate::vx_applicationDidEnterBackground(application);
  });
}

void Vexora::vx_ApplicationDidBecomeActive(Application application) {
  vexora::platform::contained("Vexora::vx_ApplicationDidBecomeActive", [&] {
    vexora::Vx_CustomAppdelegate::vx_applicationDidBecomeActive(application);
  });
}

void Vexora::addScreen(const std::string& screenName) {
  vexora::platform::contained("Vexora::addScreen", [&] {
    vx_saveUserFlow(vexora::HostText::fromHost(screenName, "a screen name"));
  });
}

void Vexora::deleteScreen(const std::string& screenName) {
  vexora::platform::contained("Vexora::deleteScreen", [&] { vx_DeleteUserFlow(screenName); });
}

void Vexora::vx_saveUserFlow(const std::string& screenName) {
  std::lock_guard<std::mutex> lock(facade().flowMutex);
  auto& flow = facade().arrAllFlow;
  const std::string last = flow.empty() ? std::string() : flow.back();
  vexora::VXOfflineStorage::vx_SaveUserFlow(last.empty() ? screenName : last + "$" + screenName);
  flow.push_back(screenName);
}

// The name passed is not used: a removal always drops the last screen shown.
void Vexora::vx_DeleteUserFlow(const std::string&) {
  std::lock_guard<std::mutex> lock(facade().flowMutex);
  auto& flow = facade().arrAllFlow;
  // Nothing was shown: there is no step back to record.
  if (flow.empty()) return;
  flow.pop_back();
  vexora::VXOfflineStorage::vx_SaveUserFlow(flow.empty() ? std::string() : flow.back());
}
