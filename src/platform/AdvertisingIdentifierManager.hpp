#pragma once
#include <array>
#include <cstdint>

namespace vexora::platform {

// The advertising identifier service. Thread-safe; every call reads the current state.
class AdvertisingIdentifierManager {
 public:
  using Identifier = std::array<std::uint8_t, 16>;

  virtual ~AdvertisingIdentifierManager() = default;
  static AdvertisingIdentifierManager& shared();

  // Whether the user allows advertising tracking.
  virtual bool isAdvertisingTrackingEnabled() const = 0;
  // The advertising identifier; all sixteen bytes zero while tracking is not enabled.
  virtual Identifier advertisingIdentifier() const = 0;
};

}  // namespace vexora::platform
