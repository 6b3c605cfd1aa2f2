/*
 * Tests RunLoop, Timer and DispatchQueue in two modes. Under MockTimeEnvironment, fastForwardBy
 * and runUntilIdle run due work in deadline order, then posting order, without sleeping, and the
 * platform clock moves with them. The RealLoop tests use the real main loop and background pool
 * and wait with RunLoop::main().runUntil and a timeout. Pool work posts an empty block to the main
 * queue so the main loop wakes and checks its condition. The last test runs a helper program to
 * check that the process exits cleanly with work still outstanding.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/DispatchQueue.hpp"
#include "platform/Platform.hpp"
#include "platform/RunLoop.hpp"
#include "support/MockTimeEnvironment.hpp"

using namespace std::chrono_literals;
using vexora::platform::DispatchQueue;
using vexora::platform::RunLoop;
using vexora::platform::Timer;
using vexora::test::MockTimeEnvironment;

TEST(MockTime, RepeatingTimerTicksOncePerIntervalWithoutSleeping) {
  MockTimeEnvironment env;
  int ticks = 0;
  // Repeats every 30 s: 29 s gives none, 30 s gives one, and 90 s more reaches 120 s and four
  // ticks.
  auto timer = RunLoop::current().scheduleTimer(30s, true, [&](Timer&) { ++ticks; });
  env.fastForwardBy(29s);
  EXPECT_EQ(ticks, 0);
  env.fastForwardBy(1s);
  EXPECT_EQ(ticks, 1);
  env.fastForwardBy(90s);
  EXPECT_EQ(ticks, 4);
  timer->invalidate();
  env.fastForwardBy(300s);
  EXPECT_EQ(ticks, 4);
  // An invalidated timer leaves no pending work behind.
  EXPECT_FALSE(env.hasPendingWork());
}

TEST(MockTime, WorkRunsInDeadlineOrderThenPostingOrder) {
  MockTimeEnvironment env;
  std::vector<std::string> order;
  DispatchQueue::main().asyncAfter(3s, [&] { order.push_back("main+3"); });
  DispatchQueue::global().asyncAfter(1s, [&] { order.push_back("global+1"); });
  RunLoop::current().scheduleTimer(2s, false, [&](Timer&) { order.push_back("timer+2"); });
  DispatchQueue::global().async([&] { order.push_back("global"); });
  DispatchQueue::main().async([&] {
    order.push_back("main");
    DispatchQueue::main().async([&] { order.push_back("posted by main"); });
  });
  EXPECT_TRUE(order.empty()) << "posting never runs work inside the call";
  env.runUntilIdle();
  // Undelayed work runs in posting order across both queues, and work posted while running joins
  // the same pass.
  EXPECT_EQ(order, (std::vector<std::string>{"global", "main", "posted by main"}));
  env.fastForwardBy(5s);
  // After 5 s, delayed work runs by deadline (1 s, 2 s, 3 s), whatever its queue or posting order.
  EXPECT_EQ(order, (std::vector<std::string>{"global", "main", "posted by main", "global+1",
                                             "timer+2", "main+3"}));
}

TEST(MockTime, ClockMovesWithVirtualTimeAndTimerSeesItsDeadline) {
  MockTimeEnvironment env;
  const auto start = vexora::platform::Platform::clock().now();
  std::chrono::nanoseconds seen{};
  DispatchQueue::main().asyncAfter(
      20s, [&] { seen = vexora::platform::Platform::clock().now() - start; });
  env.fastForwardBy(60s);
  // Inside the block due at 20 s the clock reads 20 s; after the whole fast-forward it reads 60 s.
  EXPECT_EQ(seen, 20s);
  EXPECT_EQ(vexora::platform::Platform::clock().now() - start, 60s);
}

TEST(MockTime, RunUntilWaitsForWorkPostedFromAnotherThread) {
  MockTimeEnvironment env;
  std::atomic<bool> delivered{false};
  std::thread other([&] { DispatchQueue::main().async([&] { delivered = true; }); });
  // runUntil must wait for work that another thread has not posted yet, not return early because
  // the queue is empty.
  EXPECT_TRUE(env.runUntil([&] { return delivered.load(); }));
  other.join();
}

TEST(MockTime, TimerInvalidatedFromItsOwnCallbackStops) {
  MockTimeEnvironment env;
  int ticks = 0;
  RunLoop::current().scheduleTimer(5s, true, [&](Timer& t) {
    // Invalidating inside the callback stops later ticks; without it, 60 s at 5 s each would give
    // 12.
    if (++ticks == 2) t.invalidate();
  });
  env.fastForwardBy(60s);
  EXPECT_EQ(ticks, 2);
}

TEST(RealLoop, TimerOnALoopThatNeverRunsNeverFires) {
  std::atomic<bool> firedOnIdleLoop{false};
  std::shared_ptr<Timer> idleTimer;
  std::mutex m;
  std::condition_variable cv;
  bool mainTimerFired = false;
  // The timer is scheduled on this thread's own loop, which is never run, so it must never fire.
  std::thread idle([&] {
    // This thread's loop is never run, as on a background queue's thread.
    idleTimer = RunLoop::current().scheduleTimer(1ms, false,
                                                 [&](Timer&) { firedOnIdleLoop = true; });
    std::unique_lock<std::mutex> lock(m);
    // Keeps the thread alive until the main timer has fired, well after the idle timer's 1 ms.
    cv.wait(lock, [&] { return mainTimerFired; });
  });
  std::atomic<bool> mainFired{false};
  auto t = RunLoop::main().scheduleTimer(20ms, false, [&](Timer&) { mainFired = true; });
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return mainFired.load(); }, 10s));
  {
    std::lock_guard<std::mutex> lock(m);
    mainTimerFired = true;
  }
  cv.notify_all();
  idle.join();
  EXPECT_FALSE(firedOnIdleLoop.load());
}

TEST(RealLoop, BackgroundPoolRunsAllWorkAndMainQueueCollectsIt) {
  constexpr int kItems = 200;
  std::atomic<int> ran{0};
  int collected = 0;  // touched on the main thread only
  for (int i = 0; i < kItems; ++i) {
    DispatchQueue::global().async([&] {
      ran.fetch_add(1);
      // Each pool item posts to main, so collected changes only on the main thread and needs no
      // atomic.
      DispatchQueue::main().async([&] { ++collected; });
    });
  }
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return collected == kItems; }, 30s));
  EXPECT_EQ(ran.load(), kItems);
}

// Deadline order itself is shown under mock time; on the real pool two items that fall due
// close together may finish in either order, but none may run before its delay.
TEST(RealLoop, DelayedBackgroundWorkRunsNoEarlierThanItsDelay) {
  using vexora::platform::Platform;
  std::mutex m;
  std::vector<std::pair<int, vexora::platform::Duration>> seen;
  std::atomic<int> done{0};
  const auto start = Platform::clock().monotonicNow();
  for (int i : {3, 1, 2}) {
    // Posted in the order 3, 1, 2, with delays of 90, 30 and 60 ms.
    DispatchQueue::global().asyncAfter(std::chrono::milliseconds(30 * i), [&, i] {
      const auto waited = Platform::clock().monotonicNow() - start;
      std::lock_guard<std::mutex> lock(m);
      seen.emplace_back(i, waited);
      done.fetch_add(1);
      DispatchQueue::main().async([] {});  // wakes the main loop to look at `done`
    });
  }
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return done.load() == 3; }, 30s));
  std::lock_guard<std::mutex> lock(m);
  ASSERT_EQ(seen.size(), 3u);
  // Each item must have waited at least its own delay on the monotonic clock.
  for (const auto& [i, waited] : seen) EXPECT_GE(waited, std::chrono::milliseconds(30 * i)) << i;
}

// The background queue yields the processor to the host: its workers run at a higher nice value
// than the thread that posts to them.
TEST(RealLoop, BackgroundWorkersRunNicerThanTheCaller) {
  // The nice value of this thread alone, read through its thread id.
  const int callerNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  std::atomic<int> workerNice{-100};
  DispatchQueue::global().async([&] {
    workerNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    DispatchQueue::main().async([] {});
  });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return workerNice.load() != -100; }, 30s));
  // At 19, the highest nice value, no worker can be nicer, so the comparison is skipped.
  if (callerNice < 19) {
    EXPECT_GT(workerNice.load(), callerNice);
  }
}

TEST(RealLoop, StopEndsRunFromAnotherThread) {
  // stop is performed on the main loop from another thread, and run must return.
  std::thread stopper([] { RunLoop::main().perform([] { RunLoop::main().stop(); }); });
  RunLoop::main().run();
  stopper.join();
  SUCCEED();
}

TEST(ProcessExit, HostMayExitWithWorkQueuedTimersPendingAndWorkersBusy) {
  // VEXORA_BINARY_DIR is the build directory, given at compile time; the helper is run once with
  // the argument return and once with exit.
  const std::string program = std::string(VEXORA_BINARY_DIR) + "/tests/exit_with_pending_work";
  for (const char* mode : {"return", "exit"}) {
    const std::string cmd = program + " " + mode;
    const int status = std::system(cmd.c_str());
    // WIFEXITED is false when the child ended by a signal, for example a crash during teardown.
    ASSERT_TRUE(WIFEXITED(status)) << mode;
    EXPECT_EQ(WEXITSTATUS(status), 0) << mode;
  }
}
