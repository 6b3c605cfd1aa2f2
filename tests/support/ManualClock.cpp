/*
 * Keeps wall and monotonic time as nanosecond counts in atomics. advance adds the same amount to
 * both, while setWallTime moves only the wall count, so the two can drift apart by any offset.
 */
#include "support/ManualClock.hpp"

namespace vexora::test {

ManualClock::ManualClock()
    : wallNanos_(kDefaultWallSeconds * 1'000'000'000LL),
      // Far from zero, so code that subtracts durations from "now" stays positive.
      monoNanos_(1'000'000LL * 1'000'000'000LL) {}

platform::WallTime ManualClock::now() const {
  return platform::WallTime(std::chrono::duration_cast<platform::WallTime::duration>(
      std::chrono::nanoseconds(wallNanos_.load())));
}

platform::MonoTime ManualClock::monotonicNow() const {
  return platform::MonoTime(std::chrono::duration_cast<platform::MonoTime::duration>(
      std::chrono::nanoseconds(monoNanos_.load())));
}

void ManualClock::advance(platform::Duration by) {
  // The two additions are separate atomic steps, so a reader on another thread can see one moved
  // and not the other.
  wallNanos_.fetch_add(by.count());
  monoNanos_.fetch_add(by.count());
}

void ManualClock::setWallTime(platform::WallTime wall) {
  wallNanos_.store(
      std::chrono::duration_cast<std::chrono::nanoseconds>(wall.time_since_epoch()).count());
}

}  // namespace vexora::test
