#include "platform/linux/LinuxRunLoop.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "platform/Platform.hpp"

namespace vexora::platform {

namespace {
bool isInitialThread() { return ::syscall(SYS_gettid) == ::getpid(); }

LinuxRunLoop& mainLoop() {
  static auto* loop = new LinuxRunLoop;
  return *loop;
}

LinuxRunLoop& threadLoop() {
  if (isInitialThread()) return mainLoop();
  // Lives as long as its thread; timers on it hold only a weak reference to its schedule.
  thread_local std::unique_ptr<LinuxRunLoop> loop = std::make_unique<LinuxRunLoop>();
  return *loop;
}

RunLoop* overriddenLoop() {
  const Overrides* o = Platform::overrides();
  return o ? o->runLoop : nullptr;
}
}  // namespace

RunLoop& RunLoop::current() {
  if (RunLoop* loop = overriddenLoop()) return *loop;
  return threadLoop();
}

RunLoop& RunLoop::main() {
  if (RunLoop* loop = overriddenLoop()) return *loop;
  return mainLoop();
}

LinuxRunLoop::LinuxRunLoop()
    : loop_(std::make_shared<TaskLoop>([] { return Platform::clock().monotonicNow(); })) {}

void LinuxRunLoop::run() { drive([] { return false; }, std::nullopt); }

bool LinuxRunLoop::runUntil(const std::function<bool()>& done, Duration timeout) {
  return drive(done, loop_->now() + timeout);
}

void LinuxRunLoop::runFor(Duration duration) { drive([] { return false; }, loop_->now() + duration); }

void LinuxRunLoop::stop() {
  stopRequests_.fetch_add(1);
  loop_->wake();
}

void LinuxRunLoop::perform(std::function<void()> task) { loop_->post(std::move(task)); }

void LinuxRunLoop::performAfter(Duration delay, std::function<void()> task) {
  loop_->postAfter(delay, std::move(task));
}

std::shared_ptr<Timer> LinuxRunLoop::scheduleTimer(Duration interval, bool repeats,
                                                   std::function<void(Timer&)> action) {
  return loop_->scheduleTimer(interval, repeats, std::move(action));
}

bool LinuxRunLoop::drive(const std::function<bool()>& done, std::optional<MonoTime> deadline) {
  for (;;) {
    if (done()) return true;
    if (stopRequests_.load() > 0) {
      stopRequests_.fetch_sub(1);
      return false;
    }
    const std::uint64_t seen = loop_->generation();
    if (loop_->runOne()) continue;
    const MonoTime now = loop_->now();
    if (deadline && now >= *deadline) return false;
    std::optional<MonoTime> wakeAt = loop_->nextDeadline();
    if (deadline) wakeAt = wakeAt ? std::min(*wakeAt, *deadline) : *deadline;
    std::optional<std::chrono::steady_clock::time_point> realWake;
    if (wakeAt) realWake = std::chrono::steady_clock::now() + (*wakeAt - now);
    loop_->waitForWork(seen, realWake);
  }
}

}  // namespace vexora::platform
