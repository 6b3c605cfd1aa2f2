#pragma once
#include <optional>
#include <string>

namespace vexora::platform {

// The current device. Thread-safe.
class Device {
 public:
  virtual ~Device() = default;
  static Device& current();

  virtual std::string systemName() const = 0;
  virtual std::string systemVersion() const = 0;
  // Identifier for this application's vendor on this device, as an upper-case UUID text
  // (8-4-4-4-12 hex digits); nullopt when it can't be had.
  virtual std::optional<std::string> identifierForVendor() const = 0;
};

}  // namespace vexora::platform
