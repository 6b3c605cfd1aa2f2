/*
 * Wraps a nonblocking timerfd on the monotonic clock. armBy sets an absolute expiry only when it
 * is earlier than the one already pending, and clear disarms it. The mutex makes the check of
 * armed_ and the settime call one step across threads.
 */
#include "platform/linux/DueDescriptor.hpp"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace vexora::platform {

namespace {
// steady_clock is CLOCK_MONOTONIC, the clock of the timer.
itimerspec absolute(DueDescriptor::Time when) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  // A time at or before the clock's epoch becomes 1 ns, which has already passed, so the
  // descriptor turns readable at once.
  if (ns <= 0) ns = 1;  // zero would disarm instead
  itimerspec spec{};
  spec.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  spec.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return spec;
}
}  // namespace

DueDescriptor::DueDescriptor()
    : fd_(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
  if (fd_ < 0) throw std::runtime_error("timerfd_create failed");
}

DueDescriptor::~DueDescriptor() { ::close(fd_); }

void DueDescriptor::armBy(Time when) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A pending earlier or equal expiry already meets "no later than when".
  if (armed_ && *armed_ <= when) return;
  const itimerspec spec = absolute(when);
  ::timerfd_settime(fd_, TFD_TIMER_ABSTIME, &spec, nullptr);
  armed_ = when;
}

void DueDescriptor::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  const itimerspec off{};
  ::timerfd_settime(fd_, 0, &off, nullptr);  // setting a timer also resets its expiry count
  // Forgetting armed_ lets the next armBy set any time, even a later one.
  armed_.reset();
}

}  // namespace vexora::platform
