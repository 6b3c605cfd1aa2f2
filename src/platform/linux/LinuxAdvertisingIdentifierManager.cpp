#include "platform/AdvertisingIdentifierManager.hpp"
#include "platform/Platform.hpp"

namespace vexora::platform {

namespace {

// Linux has no advertising identifier service: tracking is never enabled, and the identifier is
// the all-zero one the phone platform gives while tracking is off.
class LinuxAdvertisingIdentifierManager final : public AdvertisingIdentifierManager {
 public:
  bool isAdvertisingTrackingEnabled() const override { return false; }
  Identifier advertisingIdentifier() const override { return Identifier{}; }
};

AdvertisingIdentifierManager& defaultAdvertising() {
  static auto* manager = new LinuxAdvertisingIdentifierManager;
  return *manager;
}

}  // namespace

AdvertisingIdentifierManager& Platform::advertising() {
  return pick(&Overrides::advertising, &defaultAdvertising);
}

AdvertisingIdentifierManager& AdvertisingIdentifierManager::shared() {
  return Platform::advertising();
}

}  // namespace vexora::platform
