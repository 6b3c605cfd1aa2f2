#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/DispatchQueue.hpp"
#include "platform/RunLoop.hpp"
#include "vexora/VexoraMainLoop.hpp"

using namespace std::chrono_literals;
using vexora::platform::DispatchQueue;
using vexora::platform::RunLoop;
using vexora::platform::Timer;

namespace {

bool readableWithin(std::chrono::milliseconds wait) {
  pollfd p{VexoraMainLoop::fileDescriptor(), POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(wait.count())) == 1 && (p.revents & POLLIN) != 0;
}

}  // namespace

TEST(VexoraMainLoop, RunUntilADeadlineRunsDueTimersAndReturnsAtTheDeadline) {
  int fired = 0;
  auto timer = RunLoop::main().scheduleTimer(10ms, false, [&](Timer&) { ++fired; });
  const auto start = std::chrono::steady_clock::now();
  VexoraMainLoop::runUntil(start + 80ms);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 80ms);
  EXPECT_EQ(fired, 1);
}

TEST(VexoraMainLoop, StopFromAnotherThreadEndsRun) {
  std::atomic<bool> ran{false};
  DispatchQueue::main().async([&] { ran = true; });
  std::thread stopper([&] {
    while (!ran.load()) std::this_thread::sleep_for(1ms);
    VexoraMainLoop::stop();
  });
  VexoraMainLoop::run();
  stopper.join();
  EXPECT_TRUE(ran.load());
}

// The host's poll loop: the descriptor wakes it for work posted from another thread and for a
// timer, and stays quiet once dispatch() has run what was due.
TEST(VexoraMainLoop, DescriptorIsReadableWhenWorkOrATimerIsDue) {
  VexoraMainLoop::dispatch();
  EXPECT_FALSE(readableWithin(0ms));

  std::atomic<int> posted{0};
  std::thread poster([&] { DispatchQueue::main().async([&] { ++posted; }); });
  poster.join();
  ASSERT_TRUE(readableWithin(5s));
  VexoraMainLoop::dispatch();
  EXPECT_EQ(posted.load(), 1);
  EXPECT_FALSE(readableWithin(0ms));

  int fired = 0;
  const auto start = std::chrono::steady_clock::now();
  auto timer = RunLoop::current().scheduleTimer(40ms, false, [&](Timer&) { ++fired; });
  // A loaded machine may hold this thread past the deadline, so only an early wake-up is wrong.
  if (readableWithin(10ms)) {
    EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms) << "readable before the timer is due";
  }
  ASSERT_TRUE(readableWithin(5s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
  VexoraMainLoop::dispatch();
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(readableWithin(0ms));
}

// A task that posts another must not keep dispatch() from returning to the host.
TEST(VexoraMainLoop, DispatchRunsWhatWasDueThenReturns) {
  int runs = 0;
  std::function<void()> again = [&] {
    if (++runs < 2) DispatchQueue::main().async(again);
  };
  DispatchQueue::main().async(again);
  VexoraMainLoop::dispatch();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(readableWithin(0ms)) << "the next one is due";
  VexoraMainLoop::dispatch();
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(readableWithin(0ms));
}

TEST(VexoraMainLoop, LibraryThreadRunsPostedWorkAndTimers) {
  VexoraMainLoop::startThread();
  VexoraMainLoop::startThread();  // already running: nothing more
  std::mutex m;
  std::condition_variable cv;
  std::thread::id ranOn;
  bool timerFired = false;
  DispatchQueue::main().async([&] {
    // Timers made from the main loop's own work belong to it.
    RunLoop::current().scheduleTimer(20ms, false, [&](Timer&) {
      std::lock_guard<std::mutex> lock(m);
      ranOn = std::this_thread::get_id();
      timerFired = true;
      cv.notify_all();
    });
  });
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return timerFired; }));
  }
  EXPECT_NE(ranOn, std::this_thread::get_id());
  VexoraMainLoop::stopThread();
  VexoraMainLoop::stopThread();

  // Stopped: work waits for whoever drives the loop next.
  std::atomic<bool> later{false};
  DispatchQueue::main().async([&] { later = true; });
  EXPECT_TRUE(readableWithin(5s));
  EXPECT_FALSE(later.load());
  VexoraMainLoop::dispatch();
  EXPECT_TRUE(later.load());
}
