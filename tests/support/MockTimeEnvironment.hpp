#pragma once
#include <chrono>
#include <functional>
#include <memory>

#include "platform/DispatchQueue.hpp"
#include "platform/Platform.hpp"
#include "platform/RunLoop.hpp"
#include "support/ManualClock.hpp"

namespace vexora::platform {
class TaskLoop;
}

namespace vexora::test {

// Declare one per test: installs a manual clock and runs the main queue, the global queue and
// every run-loop timer (RunLoop::current() and RunLoop::main() both) on the test thread, in
// deadline order, in virtual time. Nothing runs until the test asks. A repeating timer makes
// "run until nothing is left" endless, so move time with fastForwardBy() instead.
class MockTimeEnvironment {
 public:
  MockTimeEnvironment();
  ~MockTimeEnvironment();
  MockTimeEnvironment(const MockTimeEnvironment&) = delete;
  MockTimeEnvironment& operator=(const MockTimeEnvironment&) = delete;

  ManualClock& clock() { return *clock_; }

  // Runs everything due now, including what that work posts for now.
  void runUntilIdle();
  // Moves virtual time forward, running each item at its deadline; ends with the clock at
  // now + duration and everything due then run.
  void fastForwardBy(platform::Duration duration);
  // Runs due work until `done` holds, also waiting (real time, at most `realTimeout`) for work
  // that other threads post, such as HTTP completions. Virtual time does not move.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds realTimeout = std::chrono::seconds(30));

  // Items still scheduled (tasks and timers), for tests that check nothing is left behind.
  bool hasPendingWork() const;

 private:
  class Loop;
  class Queue;

  // Shared with the task loop, which the retired queues keep alive after the environment ends.
  std::shared_ptr<ManualClock> clock_;
  std::shared_ptr<platform::TaskLoop> tasks_;
  std::unique_ptr<Loop> loop_;
  std::unique_ptr<Queue> mainQueue_;
  std::unique_ptr<Queue> globalQueue_;
  std::unique_ptr<platform::Platform::ScopedOverride> scope_;
};

}  // namespace vexora::test
