/*
 * Runs one location capture. locationPermission creates a platform manager, registers this object
 * as its weak delegate and asks for the authorization that the Info.plist describes. The delegate
 * callbacks then drive the rest: an authorization starts updates, while a denial or an error ends
 * with a failure. The first non-empty batch of fixes stores the newest coordinates in settings and
 * ends with that fix. Ending stops updates, reports to didComplete_, detaches the delegate and
 * drops the manager. A delayed main-queue block holds a strong reference for kHold, whatever the
 * caller does.
 */
#include "context/VXLocationManager.hpp"

#include <charconv>
#include <chrono>
#include <string>
#include <utility>

#include "context/VXLocationManagerErrors.hpp"
#include "core/StoredSettings.hpp"
#include "core/VX_Constant.hpp"
#include "platform/Bundle.hpp"
#include "platform/Console.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/LocationManagerFactory.hpp"
#include "platform/SystemLog.hpp"

namespace vexora {

namespace {

// 10000 seconds is about 2 h 47 min, the least time this object stays alive after
// locationPermission.
constexpr auto kHold = std::chrono::seconds(10000);

// The shortest text that reads back as the same double.
std::string coordinateText(double degrees) {
  char buffer[32];
  // 32 bytes exceed the longest shortest-form double text (24 characters), so to_chars succeeds
  // and result.ptr marks the end.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, degrees);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::shared_ptr<VXLocationManager> VXLocationManager::create() {
  // new rather than make_shared, because the constructor is private.
  return std::shared_ptr<VXLocationManager>(new VXLocationManager);
}

void VXLocationManager::locationPermission() {
  locationManager_ = platform::LocationManagerFactory::shared().makeLocationManager();
  // Only create() objects work here: otherwise weak_from_this is empty and shared_from_this below
  // throws std::bad_weak_ptr.
  locationManager_->setDelegate(weak_from_this());
  const auto& bundle = platform::Bundle::main();
  // When-in-use wins when both keys exist. With neither key, nothing is requested and no
  // completion is ever reported.
  if (bundle.infoValue("NSLocationWhenInUseUsageDescription")) {
    locationManager_->requestWhenInUseAuthorization();
  } else if (bundle.infoValue("NSLocationAlwaysUsageDescription")) {
    locationManager_->requestAlwaysAuthorization();
  } else {
    platform::Console::standard().printLine(
        "Error 10002: To use location in Vexora you need to define either "
        "NSLocationWhenInUseUsageDescription or NSLocationAlwaysUsageDescription in the app bundle's "
        "Info.plist file");
  }
  // The captured shared_ptr keeps this object, and any manager not yet dropped, alive until the
  // block runs.
  platform::DispatchQueue::main().asyncAfter(
      kHold, [self = shared_from_this()] { self->vx_holdControllerForSomeTime(); });
}

void VXLocationManager::vx_holdControllerForSomeTime() {
  platform::SystemLog::shared().log("Hell loop");
}

void VXLocationManager::locationManager(platform::LocationManager&,
                                        platform::AuthorizationStatus status) {
  using platform::AuthorizationStatus;
  switch (status) {
    case AuthorizationStatus::denied:
      // A denial reports code 0 in this class's error domain, with a fixed message.
      _didComplete(
          std::nullopt,
          platform::LocationError{
              std::string(kErrorDomain), rawValue(VXLocationManagerErrors::AuthorizationDenied),
              "The operation couldn't be completed. (" + std::string(kErrorDomain) + " error 0.)"});
      break;
    case AuthorizationStatus::authorizedAlways:
    case AuthorizationStatus::authorizedWhenInUse:
      // The guard covers a status change that arrives after _didComplete has dropped the manager.
      if (locationManager_) locationManager_->startUpdatingLocation();
      break;
    // Neither status reports a completion, so a restricted device leaves didComplete_ uncalled.
    case AuthorizationStatus::notDetermined:
    case AuthorizationStatus::restricted:
      break;
  }
}

void VXLocationManager::locationManager(platform::LocationManager&,
                                        const platform::LocationError& error) {
  _didComplete(std::nullopt, error);
}

void VXLocationManager::locationManager(platform::LocationManager&,
                                        const std::vector<platform::Location>& locations) {
  // An empty batch neither stores nor completes, and updates keep running.
  if (locations.empty()) return;
  // The last element is taken as the newest fix.
  const platform::Location& newest = locations.back();
  setUserDefault(VX_Constant::kLAT, coordinateText(newest.latitude));
  setUserDefault(VX_Constant::kLONG, coordinateText(newest.longitude));
  _didComplete(newest, std::nullopt);
}

void VXLocationManager::_didComplete(std::optional<platform::Location> location,
                                     std::optional<platform::LocationError> error) {
  // Stopping first keeps further fixes from arriving while the completion runs. The delegate is
  // cleared only after the callback, and the manager is released last.
  if (locationManager_) locationManager_->stopUpdatingLocation();
  if (didComplete_) didComplete_(std::move(location), std::move(error));
  if (locationManager_) locationManager_->setDelegate({});
  locationManager_.reset();
}

}  // namespace vexora
