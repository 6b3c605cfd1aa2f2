#pragma once
#include <optional>
#include <string>

namespace vexora::platform {

// The current device. Thread-safe.
class Device {
 public:
  virtual ~Device() = default;
  // The device in force (Platform::device()).
  static Device& current();

  // Name of the operating system, e.g. "Debian GNU/Linux"; never empty.
  virtual std::string systemName() const = 0;
  // Its version, e.g. "12"; may be empty when the system names none.
  virtual std::string systemVersion() const = 0;
  // Identifier for this application's vendor on this device, as an upper-case UUID text
  // (8-4-4-4-12 hex digits); the same for every application of one vendor and stable across
  // launches; nullopt when it can't be had.
  virtual std::optional<std::string> identifierForVendor() const = 0;
};

}  // namespace vexora::platform
