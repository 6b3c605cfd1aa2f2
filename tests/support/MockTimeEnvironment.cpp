/*
 * Runs a test's queues and run-loop timers on one task loop driven by a manual clock, installed as
 * platform overrides for the environment's lifetime. The Loop and both Queues post into that task
 * loop. fastForwardBy and Loop::runUntil jump the clock from deadline to deadline, running due
 * work at each, while runUntil waits in real time for posts from other threads.
 */
#include "support/MockTimeEnvironment.hpp"

#include <mutex>
#include <vector>

#include "platform/linux/TaskLoop.hpp"

namespace vexora::test {

using platform::Duration;

class MockTimeEnvironment::Loop final : public platform::RunLoop {
 public:
  explicit Loop(MockTimeEnvironment& env) : env_(env) {}
  // A year of virtual time stands in for running forever, so a repeating timer cannot keep run()
  // from returning.
  void run() override { env_.fastForwardBy(std::chrono::hours(24 * 365)); }
  bool runUntil(const std::function<bool()>& done, Duration timeout) override {
    // Stops as soon as done holds, with the clock at the deadline of the last item run. If done
    // never holds, the clock ends exactly at now plus timeout.
    const auto deadline = env_.clock_->monotonicNow() + timeout;
    for (;;) {
      env_.runUntilIdle();
      if (done()) return true;
      auto next = env_.tasks_->nextDeadline();
      if (!next || *next > deadline) break;
      env_.clock_->advance(*next - env_.clock_->monotonicNow());
    }
    env_.clock_->advance(deadline - env_.clock_->monotonicNow());
    env_.runUntilIdle();
    return done();
  }
  void runFor(Duration duration) override { env_.fastForwardBy(duration); }
  void stop() override {}
  void perform(std::function<void()> task) override { env_.tasks_->post(std::move(task)); }
  std::shared_ptr<platform::Timer> scheduleTimer(
      Duration interval, bool repeats, std::function<void(platform::Timer&)> action) override {
    return env_.tasks_->scheduleTimer(interval, repeats, std::move(action));
  }

 private:
  MockTimeEnvironment& env_;
};

// Holds the schedule itself, not the environment: a thread that captured the queue (an HTTP
// completion in flight) may post after the test ended; the work then waits forever, harmlessly,
// and the schedule's clock lives on with it.
class MockTimeEnvironment::Queue final : public platform::DispatchQueue {
 public:
  explicit Queue(std::shared_ptr<platform::TaskLoop> tasks) : tasks_(std::move(tasks)) {}
  void async(std::function<void()> work) override { tasks_->post(std::move(work)); }
  void asyncAfter(Duration delay, std::function<void()> work) override {
    tasks_->postAfter(delay, std::move(work));
  }

 private:
  std::shared_ptr<platform::TaskLoop> tasks_;
};

namespace {
// Queues of ended environments, kept so late posts never touch freed memory.
void retire(std::unique_ptr<platform::DispatchQueue> queue) {
  // The mutex and list are made on the heap and never deleted, so retired queues and the task loop
  // they share stay alive to the end of the process.
  static auto* mutex = new std::mutex;
  static auto* retired = new std::vector<std::unique_ptr<platform::DispatchQueue>>;
  std::lock_guard<std::mutex> lock(*mutex);
  retired->push_back(std::move(queue));
}
}  // namespace

// clock_ is built before tasks_, whose time source copies the clock's shared pointer, so the clock
// lives as long as any retired queue holding the task loop.
MockTimeEnvironment::MockTimeEnvironment()
    : clock_(std::make_shared<ManualClock>()),
      tasks_(
          std::make_shared<platform::TaskLoop>([clock = clock_] { return clock->monotonicNow(); })),
      loop_(std::make_unique<Loop>(*this)),
      mainQueue_(std::make_unique<Queue>(tasks_)),
      globalQueue_(std::make_unique<Queue>(tasks_)) {
  scope_ = std::make_unique<platform::Platform::ScopedOverride>(platform::Overrides{
      .clock = clock_.get(),
      .runLoop = loop_.get(),
      .mainQueue = mainQueue_.get(),
      .globalQueue = globalQueue_.get(),
  });
}

MockTimeEnvironment::~MockTimeEnvironment() {
  scope_.reset();
  retire(std::move(mainQueue_));
  retire(std::move(globalQueue_));
}

void MockTimeEnvironment::runUntilIdle() {
  while (tasks_->runOne()) {
  }
}

void MockTimeEnvironment::fastForwardBy(Duration duration) {
  const auto target = clock_->monotonicNow() + duration;
  for (;;) {
    runUntilIdle();
    auto next = tasks_->nextDeadline();
    if (!next || *next > target) break;
    // Starting at 0 with a 10 s target and one item due at 3 s: run idle work, advance 3 s, run
    // the item, find nothing next, then advance 7 s to 10 s.
    clock_->advance(*next - clock_->monotonicNow());
  }
  clock_->advance(target - clock_->monotonicNow());
  runUntilIdle();
}

bool MockTimeEnvironment::runUntil(const std::function<bool()>& done,
                                   std::chrono::milliseconds realTimeout) {
  const auto realDeadline = std::chrono::steady_clock::now() + realTimeout;
  for (;;) {
    // The generation is read before running, so a post from another thread during runUntilIdle
    // ends the wait at once instead of being missed.
    const auto seen = tasks_->generation();
    runUntilIdle();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= realDeadline) return false;
    tasks_->waitForWork(seen, realDeadline);
  }
}

bool MockTimeEnvironment::hasPendingWork() const { return tasks_->nextDeadline().has_value(); }

}  // namespace vexora::test
