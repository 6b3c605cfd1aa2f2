/*
 * Default LocationManagerFactory for Linux. Every manager it makes reports authorization as
 * restricted and answers any start of updates with a failure, through RunLoopLocationManager's
 * report methods. LocationManagerFactory::shared goes through Platform::location.
 */
#include "platform/LocationManagerFactory.hpp"
#include "platform/Platform.hpp"
#include "platform/RunLoopLocationManager.hpp"

namespace vexora::platform {

namespace {

// This machine has no location service: the status is restricted and stays so, whatever is
// requested, and starting updates reports a failure.
class LinuxLocationManager final : public RunLoopLocationManager {
 public:
  // Both requests just report the unchanged current status, restricted.
  void requestWhenInUseAuthorization() override { reportAuthorization(authorizationStatus()); }
  void requestAlwaysAuthorization() override { reportAuthorization(authorizationStatus()); }
  void startUpdatingLocation() override {
    // Domain "vexora.platform.location" with code 1, reported on every start.
    reportFailure(
        {"vexora.platform.location", 1, "location services are not available on this machine"});
  }
  void stopUpdatingLocation() override {}

 protected:
  AuthorizationStatus authorizationStatus() const override {
    return AuthorizationStatus::restricted;
  }
};

class LinuxLocationManagerFactory final : public LocationManagerFactory {
 public:
  std::shared_ptr<LocationManager> makeLocationManager() override {
    // Each call returns a new manager, so separate callers don't share state.
    return std::make_shared<LinuxLocationManager>();
  }
};

LocationManagerFactory& defaultLocation() {
  static auto* factory = new LinuxLocationManagerFactory;
  return *factory;
}

}  // namespace

LocationManagerFactory& Platform::location() {
  return pick(&Overrides::location, &defaultLocation);
}

LocationManagerFactory& LocationManagerFactory::shared() { return Platform::location(); }

}  // namespace vexora::platform
