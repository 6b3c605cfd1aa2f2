#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/LocationManager.hpp"

namespace vexora::platform {

class RunLoop;

// The delivery half of a location manager, shared by every implementation: callbacks are queued
// on the run loop of the creating thread and reach the delegate in place when they run, and none
// reach a manager that has been released. Create with std::make_shared.
class RunLoopLocationManager : public LocationManager,
                               public std::enable_shared_from_this<RunLoopLocationManager> {
 public:
  RunLoopLocationManager();

  void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) override;
  std::shared_ptr<LocationManagerDelegate> delegate() const;

 protected:
  // The status reported when a delegate is set.
  virtual AuthorizationStatus authorizationStatus() const = 0;

  // Thread-safe: each queues one callback.
  void reportAuthorization(AuthorizationStatus status);
  void reportLocations(std::vector<Location> locations);
  void reportFailure(LocationError error);

 private:
  void post(std::function<void(LocationManagerDelegate&, LocationManager&)> callback);

  RunLoop& loop_;
  mutable std::mutex mutex_;
  std::weak_ptr<LocationManagerDelegate> delegate_;
};

}  // namespace vexora::platform
