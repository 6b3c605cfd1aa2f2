#pragma once
#include <optional>
#include <string>

#include "platform/Clock.hpp"

namespace vexora::platform {

// A time zone by identifier ("Europe/Berlin", "UTC"). A plain value, usable from any thread.
// The device's zone is the process default, read at every call of current().
class TimeZone {
 public:
  // The device's zone now.
  static TimeZone current();
  // The zone with this identifier; nullopt when the identifier is unknown.
  static std::optional<TimeZone> withIdentifier(const std::string& identifier);

  std::string identifier() const { return identifier_; }
  // Offset from GMT at the given moment, daylight saving included.
  int secondsFromGMT(WallTime at) const;

 private:
  explicit TimeZone(std::string identifier) : identifier_(std::move(identifier)) {}
  std::string identifier_;
};

}  // namespace vexora::platform
