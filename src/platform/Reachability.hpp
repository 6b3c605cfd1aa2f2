#pragma once

namespace vexora::platform {

// Whether the network can be reached now. Reads the system afresh on every call and keeps
// nothing between calls. Thread-safe.
class Reachability {
 public:
  virtual ~Reachability() = default;
  // True when traffic to an outside address has a route now; false when it has none or the
  // system cannot tell.
  virtual bool isReachable() = 0;
};

}  // namespace vexora::platform
