#pragma once
#include <mutex>

#include "platform/AdvertisingIdentifierManager.hpp"

namespace vexora::test {

// Advertising state that a test sets; tracking off with the all-zero identifier to start with.
// Unlike the platform it returns the set identifier even while tracking is off, so tests can
// show that the library ignores it then. Thread-safe.
class FakeAdvertisingIdentifierManager final : public platform::AdvertisingIdentifierManager {
 public:
  void setTrackingEnabled(bool enabled);
  void setIdentifier(const Identifier& identifier);

  bool isAdvertisingTrackingEnabled() const override;
  Identifier advertisingIdentifier() const override;

 private:
  mutable std::mutex mutex_;
  bool enabled_ = false;
  Identifier identifier_{};
};

}  // namespace vexora::test
