#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Platform.hpp"
#include "storage/StoreQueue.hpp"
#include "storage/VXOfflineStorage.hpp"
#include "support/CapturingConsole.hpp"
#include "support/CountingQueue.hpp"
#include "support/MockTimeEnvironment.hpp"
#include "support/TemporaryStore.hpp"

namespace vexora {
namespace {

using nlohmann::json;
using platform::Platform;

// What an event call queues: take the kind's count, save a record carrying it.
StoreQueue::Item countAndSave(EventTypeForCount kind, std::string name) {
  return [kind, name = std::move(name)] {
    VXOfflineStorage::getEventCountFor(kind, [&](const std::string& count) {
      VXOfflineStorage::vx_SaveEvent({{"name", name}, {"countEvent", count}});
    });
  };
}

std::set<std::string> countsUpTo(int last) {
  std::set<std::string> counts;
  for (int n = 1; n <= last; ++n) counts.insert(std::to_string(n));
  return counts;
}

// Many host threads queue at once onto the real pool; runs of a few items each are stored while
// more arrive, and the screen-flow saves of the host's thread come in between. Every count is
// handed out once, in runs and across them, and the counter record goes on from the last.
TEST(StoreQueue, CountsStayDistinctAcrossRunsAndConcurrentCallers) {
  test::TemporaryStore store;
  test::CountingQueue pool(Platform::globalQueue());
  Platform::ScopedOverride scope({.globalQueue = &pool});
  StoreQueue queue(/*batchLimit=*/7);
  constexpr int kThreads = 4;
  constexpr int kCalls = 150;
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&queue, t] {
      for (int i = 0; i < kCalls; ++i) {
        queue.submit(countAndSave(EventTypeForCount::simple, "s"));
        queue.submit(
            countAndSave(i % 2 ? EventTypeForCount::age : EventTypeForCount::gender, "profile"));
        if (t == 0 && i % 10 == 0) VXOfflineStorage::vx_SaveUserFlow("screen");
      }
    });
  }
  for (auto& c : callers) c.join();
  ASSERT_TRUE(pool.waitForAll());

  std::map<std::string, std::set<std::string>> counts;
  std::size_t stored = 0;
  for (const auto& row : store.query("SELECT vx_cName || ' ' || vx_count FROM VXOfflEvents")) {
    const auto space = row.find(' ');
    counts[row.substr(0, space)].insert(row.substr(space + 1));
    ++stored;
  }
  EXPECT_EQ(stored, 2u * kThreads * kCalls);
  EXPECT_EQ(counts["s"], countsUpTo(kThreads * kCalls));
  EXPECT_EQ(counts["profile"], countsUpTo(kThreads * kCalls / 2));  // age and gender count alike
  const json counter = json::parse(store.query("SELECT eventCount FROM EventCount").at(0));
  EXPECT_EQ(counter["simple"], std::to_string(kThreads * kCalls + 1));
  EXPECT_EQ(counter["age"], std::to_string(kThreads * kCalls / 2 + 1));
  EXPECT_EQ(store.query("SELECT COUNT(*) FROM EventCount"), std::vector<std::string>{"1"});
}

// The exit's bound, passed in: what is stored by the deadline costs no line; what is not is
// counted in one, and nothing is taken after it.
TEST(StoreQueue, AtExitWhatIsLeftAtTheDeadlineIsCountedInOneLine) {
  test::MockTimeEnvironment env;  // items run only when the test runs them
  test::CapturingConsole console;
  Platform::ScopedOverride consoleScope({.console = &console});
  test::TemporaryStore store;
  StoreQueue queue(/*batchLimit=*/2);
  for (int i = 0; i < 5; ++i) queue.submit(countAndSave(EventTypeForCount::revenue, "r"));
  env.runUntilIdle();
  for (int i = 0; i < 3; ++i) queue.submit(countAndSave(EventTypeForCount::revenue, "r"));

  EXPECT_EQ(queue.finishBy(std::chrono::steady_clock::now()), 3u);
  EXPECT_EQ(console.lines(),
            std::vector<std::string>{
                "3 events recorded before exit could not be stored in time and are lost"});
  queue.submit(countAndSave(EventTypeForCount::revenue, "r"));
  env.runUntilIdle();
  EXPECT_EQ(store.query("SELECT COUNT(*) FROM VXOfflEvents"), std::vector<std::string>{"5"});
}

TEST(StoreQueue, AtExitNothingLeftMeansNoLine) {
  test::CapturingConsole console;
  Platform::ScopedOverride consoleScope({.console = &console});
  test::TemporaryStore store;
  test::CountingQueue pool(Platform::globalQueue());
  Platform::ScopedOverride scope({.globalQueue = &pool});
  StoreQueue queue;
  for (int i = 0; i < 50; ++i) queue.submit(countAndSave(EventTypeForCount::revenue, "r"));
  EXPECT_EQ(queue.finishBy(std::chrono::steady_clock::now() + std::chrono::seconds(30)), 0u);
  ASSERT_TRUE(pool.waitForAll());
  EXPECT_TRUE(console.lines().empty());
  EXPECT_EQ(store.query("SELECT COUNT(*) FROM VXOfflEvents"), std::vector<std::string>{"50"});
}

}  // namespace
}  // namespace vexora
