/*
 * Supplies the Platform clock: wall time from system_clock and monotonic time from steady_clock,
 * unless an override replaces it.
 */
#include "platform/Clock.hpp"
#include "platform/Platform.hpp"

namespace vexora::platform {

namespace {
class SystemClock final : public Clock {
 public:
  WallTime now() const override { return std::chrono::system_clock::now(); }
  MonoTime monotonicNow() const override { return std::chrono::steady_clock::now(); }
};

Clock& defaultClock() {
  static auto* clock = new SystemClock;
  return *clock;
}
}  // namespace

Clock& Platform::clock() { return pick(&Overrides::clock, &defaultClock); }

}  // namespace vexora::platform
