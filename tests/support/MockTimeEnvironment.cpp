#include "support/MockTimeEnvironment.hpp"

#include "platform/linux/TaskLoop.hpp"

namespace vexora::test {

using platform::Duration;

class MockTimeEnvironment::Loop final : public platform::RunLoop {
 public:
  explicit Loop(MockTimeEnvironment& env) : env_(env) {}
  void run() override { env_.fastForwardBy(std::chrono::hours(24 * 365)); }
  bool runUntil(const std::function<bool()>& done, Duration timeout) override {
    const auto deadline = env_.clock_.monotonicNow() + timeout;
    for (;;) {
      env_.runUntilIdle();
      if (done()) return true;
      auto next = env_.tasks_->nextDeadline();
      if (!next || *next > deadline) break;
      env_.clock_.advance(*next - env_.clock_.monotonicNow());
    }
    env_.clock_.advance(deadline - env_.clock_.monotonicNow());
    env_.runUntilIdle();
    return done();
  }
  void runFor(Duration duration) override { env_.fastForwardBy(duration); }
  void stop() override {}
  void perform(std::function<void()> task) override { env_.tasks_->post(std::move(task)); }
  std::shared_ptr<platform::Timer> scheduleTimer(Duration interval, bool repeats,
                                                 std::function<void(platform::Timer&)> action) override {
    return env_.tasks_->scheduleTimer(interval, repeats, std::move(action));
  }

 private:
  MockTimeEnvironment& env_;
};

class MockTimeEnvironment::Queue final : public platform::DispatchQueue {
 public:
  explicit Queue(MockTimeEnvironment& env) : env_(env) {}
  void async(std::function<void()> work) override { env_.tasks_->post(std::move(work)); }
  void asyncAfter(Duration delay, std::function<void()> work) override {
    env_.tasks_->postAfter(delay, std::move(work));
  }

 private:
  MockTimeEnvironment& env_;
};

MockTimeEnvironment::MockTimeEnvironment()
    : tasks_(std::make_shared<platform::TaskLoop>([this] { return clock_.monotonicNow(); })),
      loop_(std::make_unique<Loop>(*this)),
      mainQueue_(std::make_unique<Queue>(*this)),
      globalQueue_(std::make_unique<Queue>(*this)) {
  scope_ = std::make_unique<platform::Platform::ScopedOverride>(platform::Overrides{
      .clock = &clock_,
      .runLoop = loop_.get(),
      .mainQueue = mainQueue_.get(),
      .globalQueue = globalQueue_.get(),
  });
}

MockTimeEnvironment::~MockTimeEnvironment() { scope_.reset(); }

void MockTimeEnvironment::runUntilIdle() {
  while (tasks_->runOne()) {
  }
}

void MockTimeEnvironment::fastForwardBy(Duration duration) {
  const auto target = clock_.monotonicNow() + duration;
  for (;;) {
    runUntilIdle();
    auto next = tasks_->nextDeadline();
    if (!next || *next > target) break;
    clock_.advance(*next - clock_.monotonicNow());
  }
  clock_.advance(target - clock_.monotonicNow());
  runUntilIdle();
}

bool MockTimeEnvironment::runUntil(const std::function<bool()>& done,
                                   std::chrono::milliseconds realTimeout) {
  const auto realDeadline = std::chrono::steady_clock::now() + realTimeout;
  for (;;) {
    const auto seen = tasks_->generation();
    runUntilIdle();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= realDeadline) return false;
    tasks_->waitForWork(seen, realDeadline);
  }
}

bool MockTimeEnvironment::hasPendingWork() const { return tasks_->nextDeadline().has_value(); }

}  // namespace vexora::test
