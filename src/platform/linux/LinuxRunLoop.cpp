#include "platform/linux/LinuxRunLoop.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "platform/Platform.hpp"
#include "platform/linux/ExitGate.hpp"

namespace vexora::platform {

namespace {
bool isInitialThread() { return ::syscall(SYS_gettid) == ::getpid(); }

LinuxRunLoop& mainLoop() {
  static auto* loop = new LinuxRunLoop;
  return *loop;
}

// Set while this thread drives the main loop: timers it schedules then belong to the main loop,
// as they would on the thread of an application's main loop.
thread_local int t_drivingMain = 0;

class DrivingMark {
 public:
  explicit DrivingMark(const LinuxRunLoop* loop) : main_(loop == &mainLoop()) {
    t_drivingMain += main_;
  }
  ~DrivingMark() { t_drivingMain -= main_; }
  DrivingMark(const DrivingMark&) = delete;
  DrivingMark& operator=(const DrivingMark&) = delete;

 private:
  int main_;
};

LinuxRunLoop& threadLoop() {
  if (isInitialThread() || t_drivingMain > 0) return mainLoop();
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

LinuxRunLoop& LinuxRunLoop::processMain() { return mainLoop(); }

LinuxRunLoop::LinuxRunLoop()
    : loop_(std::make_shared<TaskLoop>([] { return Platform::clock().monotonicNow(); })) {}

void LinuxRunLoop::run() {
  drive([] { return false; }, std::nullopt, false);
}

bool LinuxRunLoop::runUntil(const std::function<bool()>& done, Duration timeout) {
  return drive(done, loop_->now() + timeout, false);
}

void LinuxRunLoop::runFor(Duration duration) {
  drive([] { return false; }, loop_->now() + duration, false);
}

void LinuxRunLoop::runGated(const std::function<bool()>& done) { drive(done, std::nullopt, true); }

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

// Deadlines are on the platform clock; the descriptor and the condition variable wait in real
// time, so the distance is what carries over.
std::chrono::steady_clock::time_point LinuxRunLoop::realTimeOf(MonoTime deadline) const {
  return std::chrono::steady_clock::now() + (deadline - loop_->now());
}

int LinuxRunLoop::dueDescriptor() {
  std::lock_guard<std::mutex> lock(dueMutex_);
  if (!due_) {
    due_ = std::make_unique<DueDescriptor>();
    DueDescriptor* due = due_.get();
    loop_->setDeadlineListener(
        [this, due](MonoTime deadline) { due->armBy(realTimeOf(deadline)); });
    if (auto next = loop_->nextDeadline()) due->armBy(realTimeOf(*next));
  }
  return due_->fd();
}

void LinuxRunLoop::dispatchDue() {
  std::unique_lock<std::recursive_mutex> driving(driving_, std::try_to_lock);
  if (!driving) return;
  DrivingMark mark(this);
  DueDescriptor* due = nullptr;
  {
    std::lock_guard<std::mutex> lock(dueMutex_);
    due = due_.get();
  }
  if (due) due->clear();
  // Only what was there when the pass began: a task that posts another must not hold the
  // host's loop here.
  const std::uint64_t before = loop_->added();
  while (loop_->runOne(before)) {
  }
  if (!due) return;
  // Whatever was added meanwhile has armed the descriptor already; this only adds the earliest
  // item left, which may be older.
  if (auto next = loop_->nextDeadline()) due->armBy(realTimeOf(*next));
}

bool LinuxRunLoop::drive(const std::function<bool()>& done, std::optional<MonoTime> deadline,
                         bool gated) {
  std::lock_guard<std::recursive_mutex> driving(driving_);
  DrivingMark mark(this);
  ExitGate* gate = gated ? &ExitGate::instance() : nullptr;
  for (;;) {
    if (done()) return true;
    if (stopRequests_.load() > 0) {
      stopRequests_.fetch_sub(1);
      return false;
    }
    const std::uint64_t seen = loop_->generation();
    if (gate && !gate->tryEnter()) gate->park();  // the process is ending: run nothing more
    const bool ran = loop_->runOne();
    if (gate) gate->leave();
    if (ran) continue;
    const MonoTime now = loop_->now();
    if (deadline && now >= *deadline) return false;
    std::optional<MonoTime> wakeAt = loop_->nextDeadline();
    if (deadline) wakeAt = wakeAt ? std::min(*wakeAt, *deadline) : *deadline;
    std::optional<std::chrono::steady_clock::time_point> realWake;
    if (wakeAt) realWake = realTimeOf(*wakeAt);
    loop_->waitForWork(seen, realWake);
  }
}

}  // namespace vexora::platform
