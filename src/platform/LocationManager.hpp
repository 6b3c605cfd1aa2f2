#pragma once
#include <memory>
#include <string>
#include <vector>

namespace vexora::platform {

// The user's answer to location permission, with the platform's raw values.
enum class AuthorizationStatus : int {
  notDetermined = 0,
  restricted = 1,
  denied = 2,
  authorizedAlways = 3,
  authorizedWhenInUse = 4,
};

// One fix, in degrees.
struct Location {
  double latitude = 0;
  double longitude = 0;
  double horizontalAccuracy = 0;  // metres; negative when the fix is invalid
};

// An error as location code reports it: a domain, a code within it and a readable description.
struct LocationError {
  std::string domain;
  long code = 0;
  std::string description;
};

class LocationManager;

// Receives a manager's callbacks, always on the run loop of the thread that created the manager.
class LocationManagerDelegate {
 public:
  virtual ~LocationManagerDelegate() = default;
  virtual void locationManager(LocationManager& manager, AuthorizationStatus status) = 0;
  virtual void locationManager(LocationManager& manager, const LocationError& error) = 0;
  // The fixes since the last call, oldest first.
  virtual void locationManager(LocationManager& manager,
                               const std::vector<Location>& locations) = 0;
};

// One client of the location service. Use it from the thread that created it. Callbacks are never
// made inside these calls: they are queued on the creating thread's run loop and go to the
// delegate in place when they run, so a cleared delegate receives nothing already queued.
class LocationManager {
 public:
  virtual ~LocationManager() = default;

  // Held weakly. Setting a delegate reports the current authorization status to it.
  virtual void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) = 0;
  // Ask the user for permission; the resulting status is reported afterwards.
  virtual void requestWhenInUseAuthorization() = 0;
  virtual void requestAlwaysAuthorization() = 0;
  // Fixes (or a failure) are reported from now until updates stop.
  virtual void startUpdatingLocation() = 0;
  virtual void stopUpdatingLocation() = 0;
};

}  // namespace vexora::platform
