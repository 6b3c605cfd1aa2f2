/*
 * Forwards each exit finisher, unchanged, to the process-wide ExitGate.
 */
#include "platform/ProcessExit.hpp"

#include "platform/linux/ExitGate.hpp"

namespace vexora::platform {

void ProcessExit::addFinisher(std::function<void(std::chrono::steady_clock::time_point)> finish) {
  ExitGate::instance().addFinisher(std::move(finish));
}

}  // namespace vexora::platform
