#pragma once
#include <atomic>
#include <memory>

#include "platform/RunLoop.hpp"
#include "platform/linux/TaskLoop.hpp"

namespace vexora::platform {

// A thread's run loop: the task loop driven by that thread, sleeping on a condition variable
// until the next deadline on the platform clock.
class LinuxRunLoop final : public RunLoop {
 public:
  LinuxRunLoop();

  void run() override;
  bool runUntil(const std::function<bool()>& done, Duration timeout) override;
  void runFor(Duration duration) override;
  void stop() override;
  void perform(std::function<void()> task) override;
  std::shared_ptr<Timer> scheduleTimer(Duration interval, bool repeats,
                                       std::function<void(Timer&)> action) override;

  // Runs a task no earlier than `delay` from now; no handle.
  void performAfter(Duration delay, std::function<void()> task);

 private:
  bool drive(const std::function<bool()>& done, std::optional<MonoTime> deadline);

  std::shared_ptr<TaskLoop> loop_;
  std::atomic<int> stopRequests_{0};
};

}  // namespace vexora::platform
