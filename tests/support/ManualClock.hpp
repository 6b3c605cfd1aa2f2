#pragma once
#include <atomic>
#include <cstdint>

#include "platform/Clock.hpp"

namespace vexora::test {

// A clock that moves only when told: wall and monotonic time advance together. Thread-safe.
class ManualClock final : public platform::Clock {
 public:
  // 2026-03-02 09:30:00 UTC: a plain weekday, far from a turn of the year.
  static constexpr std::int64_t kDefaultWallSeconds = 1772443800;

  ManualClock();
  platform::WallTime now() const override;
  platform::MonoTime monotonicNow() const override;

  void advance(platform::Duration by);
  // Sets the wall time only: as when the user changes the device's clock.
  void setWallTime(platform::WallTime wall);

 private:
  std::atomic<std::int64_t> wallNanos_;
  std::atomic<std::int64_t> monoNanos_;
};

}  // namespace vexora::test
