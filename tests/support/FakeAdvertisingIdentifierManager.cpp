/*
 * The setters and the overridden getters share one mutex, so a test can change the tracking flag
 * or identifier while library threads read them. Each getter returns only its own field, with no
 * link between the two.
 */
#include "support/FakeAdvertisingIdentifierManager.hpp"

namespace vexora::test {

void FakeAdvertisingIdentifierManager::setTrackingEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  enabled_ = enabled;
}

void FakeAdvertisingIdentifierManager::setIdentifier(const Identifier& identifier) {
  std::lock_guard<std::mutex> lock(mutex_);
  identifier_ = identifier;
}

bool FakeAdvertisingIdentifierManager::isAdvertisingTrackingEnabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return enabled_;
}

platform::AdvertisingIdentifierManager::Identifier
FakeAdvertisingIdentifierManager::advertisingIdentifier() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return identifier_;
}

}  // namespace vexora::test
