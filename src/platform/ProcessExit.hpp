#pragma once
#include <chrono>
#include <functional>

namespace vexora::platform {

// The process's normal exit (return from main or exit()), as the library's background work sees it.
class ProcessExit {
 public:
  // Runs `finish` once at a normal exit, on the exiting thread, after the background queue was
  // given the same deadline to finish what is due and before the library's threads stop.
  // `finish` must return by the deadline. Thread-safe; never runs for a kill or a crash.
  static void addFinisher(
      std::function<void(std::chrono::steady_clock::time_point deadline)> finish);
};

}  // namespace vexora::platform
