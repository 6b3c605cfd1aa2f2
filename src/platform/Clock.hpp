#pragma once
#include <chrono>

namespace vexora::platform {

using WallTime = std::chrono::system_clock::time_point;   // nanoseconds since 1970 on Linux
using MonoTime = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;

// Wall time for texts and records, monotonic time for timers and delays. Thread-safe.
// A test clock never moves by itself; whoever advances it wakes what it scheduled.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual WallTime now() const = 0;
  virtual MonoTime monotonicNow() const = 0;
};

}  // namespace vexora::platform
