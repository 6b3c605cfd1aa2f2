#pragma once
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/RunLoop.hpp"
#include "platform/linux/DueDescriptor.hpp"
#include "platform/linux/TaskLoop.hpp"

namespace vexora::platform {

// A thread's run loop: the task loop driven by that thread, sleeping on a condition variable
// until the next deadline on the platform clock. One thread drives a loop at a time; a thread
// that drives the process's main loop sees it as its current loop meanwhile.
class LinuxRunLoop final : public RunLoop {
 public:
  LinuxRunLoop();

  // The process's main loop, whatever test override is installed.
  static LinuxRunLoop& processMain();

  void run() override;
  bool runUntil(const std::function<bool()>& done, Duration timeout) override;
  void runFor(Duration duration) override;
  void stop() override;
  void perform(std::function<void()> task) override;
  std::shared_ptr<Timer> scheduleTimer(Duration interval, bool repeats,
                                       std::function<void(Timer&)> action) override;

  // Runs a task no earlier than `delay` from now; no handle.
  void performAfter(Duration delay, std::function<void()> task);

  // For a host's own event loop: a descriptor readable while a task or timer is due, made on
  // first use; and one pass that runs what was due when it began, never blocking (it does
  // nothing while another thread drives the loop).
  int dueDescriptor();
  void dispatchDue();

  // Runs until `done` is true; each task runs inside the exit gate, so that a thread of the
  // library's own stops taking tasks when the process ends.
  void runGated(const std::function<bool()>& done);

 private:
  bool drive(const std::function<bool()>& done, std::optional<MonoTime> deadline, bool gated);
  std::chrono::steady_clock::time_point realTimeOf(MonoTime deadline) const;

  std::shared_ptr<TaskLoop> loop_;
  std::atomic<int> stopRequests_{0};
  std::recursive_mutex driving_;  // held by the thread that drives the loop
  std::mutex dueMutex_;
  std::unique_ptr<DueDescriptor> due_;  // made once, then never replaced
};

}  // namespace vexora::platform
