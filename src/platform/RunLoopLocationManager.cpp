/*
 * Queues every delegate callback on the run loop of the thread that built the manager. When each
 * queued task runs, it checks again that the manager and its delegate still exist, then calls the
 * delegate with the manager.
 */
#include "platform/RunLoopLocationManager.hpp"

#include <utility>

#include "platform/RunLoop.hpp"

namespace vexora::platform {

RunLoopLocationManager::RunLoopLocationManager() : loop_(RunLoop::current()) {}

void RunLoopLocationManager::setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) {
  // Read before the move empties the argument; only a live delegate is sent the current
  // authorization status.
  const bool isSet = !delegate.expired();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = std::move(delegate);
  }
  if (isSet) reportAuthorization(authorizationStatus());
}

std::shared_ptr<LocationManagerDelegate> RunLoopLocationManager::delegate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delegate_.lock();
}

void RunLoopLocationManager::reportAuthorization(AuthorizationStatus status) {
  post([status](LocationManagerDelegate& d, LocationManager& m) { d.locationManager(m, status); });
}

void RunLoopLocationManager::reportLocations(std::vector<Location> locations) {
  post([locations = std::move(locations)](LocationManagerDelegate& d, LocationManager& m) {
    d.locationManager(m, locations);
  });
}

void RunLoopLocationManager::reportFailure(LocationError error) {
  post([error = std::move(error)](LocationManagerDelegate& d, LocationManager& m) {
    d.locationManager(m, error);
  });
}

void RunLoopLocationManager::post(
    std::function<void(LocationManagerDelegate&, LocationManager&)> callback) {
  // Holds only a weak reference, so a queued callback does not keep the manager alive; if the
  // manager is not owned by a shared_ptr, the lock fails and every callback is dropped.
  loop_.perform([weakSelf = weak_from_this(), callback = std::move(callback)] {
    const auto self = weakSelf.lock();
    if (!self) return;
    if (const auto d = self->delegate()) callback(*d, *self);
  });
}

}  // namespace vexora::platform
