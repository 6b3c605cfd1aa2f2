#pragma once
#include <functional>
#include <memory>

#include "platform/Clock.hpp"

namespace vexora::platform {

// A timer scheduled on a run loop. The loop keeps the callback (and whatever it captures) alive
// until the timer is invalidated or, for a one-shot timer, has fired. Thread-safe.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void invalidate() = 0;
  virtual bool isValid() const = 0;
};

// A per-thread loop of tasks and timers, like an application's main loop. Tasks and timers run
// only on the loop's own thread, and only while it runs (inside run() or runUntil()).
// perform() and scheduleTimer() may be called from any thread; run/runUntil/stop belong to the
// owning thread (stop may be called from any thread).
class RunLoop {
 public:
  virtual ~RunLoop() = default;

  // The calling thread's loop, created on first use; never destroyed while its thread lives.
  static RunLoop& current();
  // The loop of the process's initial thread.
  static RunLoop& main();

  // Runs tasks and timers until stop() is called.
  virtual void run() = 0;
  // Runs until `done` is true (checked after each task or timer) or `timeout` has passed on the
  // platform clock; returns whether `done` became true.
  virtual bool runUntil(const std::function<bool()>& done, Duration timeout) = 0;
  // Runs until the deadline on the platform clock.
  virtual void runFor(Duration duration) = 0;
  virtual void stop() = 0;

  // Queues a task in FIFO order; never runs it inside this call.
  virtual void perform(std::function<void()> task) = 0;
  // A timer whose first firing is `interval` from now; a repeating one fires every `interval`
  // after that. Measured on the platform clock's monotonic time.
  virtual std::shared_ptr<Timer> scheduleTimer(Duration interval, bool repeats,
                                               std::function<void(Timer&)> action) = 0;
};

}  // namespace vexora::platform
