#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>

#include "platform/Platform.hpp"
#include "platform/linux/TaskLoop.hpp"
#include "platform/linux/ThreadPool.hpp"
#include "support/CapturingConsole.hpp"

namespace vexora::platform {
namespace {

using namespace std::chrono_literals;

std::atomic<bool> g_refuse{true};

int refusingStart(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*),
                  void* argument) {
  if (g_refuse) return EAGAIN;
  return ::pthread_create(thread, attributes, body, argument);
}

// Pools are never destroyed (their exit step keeps them), so each test's pool is left behind.
ThreadPool& newPool(unsigned workers, ThreadPool::ThreadStarter starter = &::pthread_create) {
  return *new ThreadPool(workers, starter);
}

// An item that throws ends as a console line; the worker goes on with the next item.
TEST(ThreadPool, AThrowingItemIsALineAndTheWorkersGoOn) {
  test::CapturingConsole console;
  Platform::ScopedOverride scope({.console = &console});
  ThreadPool& pool = newPool(1);
  pool.async([] { throw std::runtime_error("no room"); });
  std::promise<void> ran;
  pool.async([&] { ran.set_value(); });
  ASSERT_EQ(ran.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(console.contains("A background task stopped: no room"));
}

// The system refuses every thread: the pool is still made, says so, and keeps its items until a
// later one can start a worker.
TEST(ThreadPool, RefusedThreadsCostALineAndTheItemsWaitForALaterStart) {
  test::CapturingConsole console;
  Platform::ScopedOverride scope({.console = &console});
  g_refuse = true;
  ThreadPool& pool = newPool(3, &refusingStart);
  EXPECT_EQ(console.lines(),
            std::vector<std::string>{"The background queue could not start 3 of its 3 threads "
                                     "(Resource temporarily unavailable); its work waits until a "
                                     "thread can be started"});
  std::atomic<int> ran{0};
  pool.async([&] { ++ran; });  // no thread exists to run it
  g_refuse = false;
  std::promise<void> done;
  pool.async([&] {
    ++ran;
    done.set_value();
  });
  ASSERT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_EQ(ran.load(), 2);
}

// A main-loop task or timer that throws ends as a line; the loop runs the next one.
TEST(TaskLoopContainment, AThrowingTaskIsALineAndTheLoopGoesOn) {
  test::CapturingConsole console;
  Platform::ScopedOverride scope({.console = &console});
  auto loop = std::make_shared<TaskLoop>([] { return MonoTime(); });
  bool next = false;
  loop->post([] { throw std::logic_error("bad answer"); });
  loop->post([&] { next = true; });
  while (loop->runOne()) {
  }
  EXPECT_TRUE(next);
  EXPECT_TRUE(console.contains("A main-loop task stopped: bad answer"));
}

}  // namespace
}  // namespace vexora::platform
