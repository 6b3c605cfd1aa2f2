#pragma once
#include <functional>

#include "platform/Clock.hpp"

namespace vexora::platform {

// A queue of work items. async never runs the item inside the call. Thread-safe.
class DispatchQueue {
 public:
  virtual ~DispatchQueue() = default;

  // Serial, on the main run loop: items run only while that loop runs.
  static DispatchQueue& main();
  // Concurrent background pool.
  static DispatchQueue& global();

  virtual void async(std::function<void()> work) = 0;
  // Runs the item no earlier than `delay` from now on the platform clock.
  virtual void asyncAfter(Duration delay, std::function<void()> work) = 0;
};

}  // namespace vexora::platform
