#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/LocationManager.hpp"

namespace vexora {

// Asks for location permission as the host's Info.plist allows, stores one fix and stops. It
// keeps itself alive through a main-queue block for 10000 seconds, so the caller may drop it.
// Used from the thread that created it (its callbacks arrive on that thread's run loop); the
// hold ends on the main queue.
class VXLocationManager final : public platform::LocationManagerDelegate,
                                public std::enable_shared_from_this<VXLocationManager> {
 public:
  using DidComplete = std::function<void(std::optional<platform::Location>,
                                         std::optional<platform::LocationError>)>;

  static constexpr std::string_view kErrorDomain = "Vexora_SDK.VXLocationManager";

  // A new object with no manager yet. Shared ownership is what lets the hold keep it alive.
  static std::shared_ptr<VXLocationManager> create();

  // Called with the outcome when capture ends (a fix, a failure or a denial); none by default.
  // Set it before locationPermission(), on the creating thread.
  void setDidComplete(DidComplete didComplete) { didComplete_ = std::move(didComplete); }

  // Creates the manager, becomes its delegate, requests permission and starts the hold.
  void locationPermission();
  // The end of the hold: one line to the system log.
  void vx_holdControllerForSomeTime();

  void locationManager(platform::LocationManager& manager,
                       platform::AuthorizationStatus status) override;
  void locationManager(platform::LocationManager& manager,
                       const platform::LocationError& error) override;
  void locationManager(platform::LocationManager& manager,
                       const std::vector<platform::Location>& locations) override;

 private:
  VXLocationManager() = default;
  void _didComplete(std::optional<platform::Location> location,
                    std::optional<platform::LocationError> error);

  std::shared_ptr<platform::LocationManager> locationManager_;
  DidComplete didComplete_;
};

}  // namespace vexora
