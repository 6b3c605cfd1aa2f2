/*
 * Holds the name, version and vendor identifier under one mutex, each set and read whole.
 */
#include "support/FakeDevice.hpp"

namespace vexora::test {

void FakeDevice::setSystemName(std::string name) {
  std::lock_guard<std::mutex> lock(mutex_);
  systemName_ = std::move(name);
}

void FakeDevice::setSystemVersion(std::string version) {
  std::lock_guard<std::mutex> lock(mutex_);
  systemVersion_ = std::move(version);
}

void FakeDevice::setIdentifierForVendor(std::optional<std::string> identifier) {
  std::lock_guard<std::mutex> lock(mutex_);
  identifierForVendor_ = std::move(identifier);
}

std::string FakeDevice::systemName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return systemName_;
}

std::string FakeDevice::systemVersion() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return systemVersion_;
}

std::optional<std::string> FakeDevice::identifierForVendor() const {
  // The atomic counter is bumped outside the lock on every call, even when no identifier is set,
  // so identifierRequests counts requests rather than identifiers returned.
  ++identifierRequests_;
  std::lock_guard<std::mutex> lock(mutex_);
  return identifierForVendor_;
}

}  // namespace vexora::test
