#pragma once
#include <memory>

#include "platform/LocationManager.hpp"

namespace vexora::platform {

// Makes clients of the location service. Thread-safe.
class LocationManagerFactory {
 public:
  virtual ~LocationManagerFactory() = default;
  static LocationManagerFactory& shared();

  // A new manager with default settings, owned by the caller; its callbacks go to the run loop
  // of the calling thread (RunLoop::current()), which must run for them to arrive.
  virtual std::shared_ptr<LocationManager> makeLocationManager() = 0;
};

}  // namespace vexora::platform
