#pragma once
#include <chrono>

namespace vexora::platform {

using WallTime = std::chrono::system_clock::time_point;  // nanoseconds since 1970 on Linux
using MonoTime = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;
// A moment of any date the calendars name: microseconds since 1970 in 64 bits reach 292,000
// years either way, where WallTime's nanoseconds end near 1678 and 2262.
using DateTime = std::chrono::sys_time<std::chrono::microseconds>;

// Cut toward zero, so a moment keeps its sign and its half milliseconds.
inline DateTime toDateTime(WallTime time) {
  return std::chrono::time_point_cast<std::chrono::microseconds>(time);
}

// Wall time for texts and records, monotonic time for timers and delays. Thread-safe.
// A test clock never moves by itself; whoever advances it wakes what it scheduled.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual WallTime now() const = 0;
  virtual MonoTime monotonicNow() const = 0;
};

}  // namespace vexora::platform
