/*
 * Tests the Vexora facade's static calls against a temporary offline store and a mock clock. It
 * checks session start and end moments recorded between becoming active and entering the
 * background, and screen-flow steps stored as "previous$new" text. It also checks that link calls
 * store nothing and that the location flag can be toggled. storedSteps and storedSessions read
 * back what VXOfflineStorage holds. A final test drives screen and session calls from four threads
 * and checks only the shape of what was stored.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.hpp"
#include "storage/VXOfflineStorage.hpp"
#include "support/MockTimeEnvironment.hpp"
#include "support/TemporaryStore.hpp"
#include "vexora/Vexora.hpp"

namespace {

using vexora::VXOfflineStorage;
using vexora::platform::WallTime;
using namespace std::chrono_literals;

std::vector<std::string> storedSteps() {
  std::vector<std::string> steps;
  for (const auto& r : VXOfflineStorage::vx_FetchAllUserFlow().first)
    steps.push_back(r->textValue("userFlow").value_or("?"));
  return steps;
}

struct Session {
  WallTime start;
  WallTime end;
  friend bool operator==(const Session&, const Session&) = default;
};

std::vector<Session> storedSessions() {
  std::vector<Session> sessions;
  for (const auto& r : VXOfflineStorage::vx_FetchAllSessions().first) {
    // value() throws if a stored session lacks either date, which fails the test rather than
    // comparing a default moment.
    sessions.push_back({r->dateValue("start_date").value(), r->dateValue("end_date").value()});
  }
  return sessions;
}

// The facade keeps its session start and screen list for the whole process: each test begins by
// closing any session and emptying the list, into a store of its own that it then throws away.
void resetFacade() {
  vexora::test::TemporaryStore scratch;
  Vexora::vx_ApplicationDidEnterBackground(nullptr);
  // Each call drops the last screen, so up to 1000 screens left by earlier tests are cleared; the
  // steps these removals record land in the scratch store.
  for (int i = 0; i < 1000; ++i) Vexora::deleteScreen("");
}

class VexoraFacadeTest : public testing::Test {
 protected:
  void SetUp() override { resetFacade(); }
  WallTime now() { return env_.clock().now(); }

  vexora::test::MockTimeEnvironment env_;
  vexora::test::TemporaryStore store_;
};

TEST_F(VexoraFacadeTest, ActiveThenBackgroundStoresOneSessionWithBothMoments) {
  const WallTime start = now();
  Vexora::vx_ApplicationDidBecomeActive(nullptr);
  env_.clock().advance(42500ms);
  Vexora::vx_ApplicationDidEnterBackground(nullptr);
  // The session's end is its start plus 42.5 s of mock time, so both moments are exact.
  EXPECT_EQ(storedSessions(), (std::vector<Session>{{start, start + 42500ms}}));
}

TEST_F(VexoraFacadeTest, BackgroundWithoutAnOpenSessionStoresNothing) {
  Vexora::vx_ApplicationDidEnterBackground(nullptr);
  Vexora::vx_ApplicationDidBecomeActive(nullptr);
  Vexora::vx_ApplicationDidEnterBackground(nullptr);
  Vexora::vx_ApplicationDidEnterBackground(nullptr);  // a second one in a row
  // Only the middle active/background pair yields a session: the first and last backgrounds find
  // none open.
  EXPECT_EQ(storedSessions().size(), 1u);
}

TEST_F(VexoraFacadeTest, SecondActiveRestartsTheSession) {
  Vexora::vx_ApplicationDidBecomeActive(nullptr);
  env_.clock().advance(10s);
  const WallTime second = now();
  Vexora::vx_ApplicationDidBecomeActive(nullptr);
  env_.clock().advance(5s);
  Vexora::vx_ApplicationDidEnterBackground(nullptr);
  // The second active replaces the first start, so the first 10 s are not stored: one session of 5
  // s from `second`.
  EXPECT_EQ(storedSessions(), (std::vector<Session>{{second, second + 5s}}));
}

TEST_F(VexoraFacadeTest, ScreenFlowRecordsEachStepAsThePreviousAndTheNewScreen) {
  for (const char* screen : {"A", "B", "C"}) Vexora::addScreen(screen);
  // The name given to a removal is not used: the last screen shown is dropped.
  Vexora::deleteScreen("C");
  Vexora::deleteScreen("not shown at all");
  Vexora::deleteScreen("");
  Vexora::deleteScreen("A");  // nothing left: nothing recorded
  // Each removal records the screen now on top without a previous: dropping C leaves B, then A,
  // then nothing ("").
  EXPECT_EQ(storedSteps(), (std::vector<std::string>{"A", "A$B", "B$C", "B", "A", ""}));
}

TEST_F(VexoraFacadeTest, EmptyAndRepeatedScreenNames) {
  Vexora::addScreen("");
  Vexora::addScreen("B");  // after an empty name, alone
  Vexora::addScreen("B");
  Vexora::addScreen("x$y");  // not escaped
  // An empty previous name gives a step with the new name alone, not "$B"; with "x$y" unescaped,
  // "B$x$y" cannot be split unambiguously.
  EXPECT_EQ(storedSteps(), (std::vector<std::string>{"", "B", "B$B", "B$x$y"}));
}

TEST_F(VexoraFacadeTest, LinkCallsStoreNothingAndChangeNoState) {
  Vexora::addScreen("A");
  int application = 0;
  Vexora::vx_Open("myapp://campaign?id=7");
  Vexora::vx_Appdelegate(&application, "myapp://x", {{"sourceApplication", std::string("mail")}});
  Vexora::addScreen("B");
  // B's step still names A, so the link calls in between left the screen list untouched.
  EXPECT_EQ(storedSteps(), (std::vector<std::string>{"A", "A$B"}));
  EXPECT_TRUE(storedSessions().empty());
  EXPECT_TRUE(VXOfflineStorage::vx_FetchAllStoredEvents().first.empty());
}

TEST(VexoraTest, InstancesCarryNoStateAndLocationUpdatesDefaultToAllowed) {
  const Vexora a = Vexora::sharedInstance();
  const Vexora b = Vexora::sharedInstance();
  // sharedInstance returns by value, so each call yields a distinct object.
  EXPECT_NE(&a, &b);
  EXPECT_TRUE(std::is_empty_v<Vexora>);
  EXPECT_TRUE(Vexora::allowLocationUpdate());
  Vexora::setAllowLocationUpdate(false);
  EXPECT_FALSE(Vexora::allowLocationUpdate());
  Vexora::setAllowLocationUpdate(true);
  EXPECT_TRUE(Vexora::allowLocationUpdate());
}

// Hosts that call from several threads: no torn state, and every step names screens really shown.
TEST(VexoraConcurrencyTest, ScreenAndSessionCallsFromManyThreads) {
  resetFacade();
  vexora::test::TemporaryStore store;
  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kRounds; ++i) {
        Vexora::vx_ApplicationDidBecomeActive(nullptr);
        Vexora::addScreen("s" + std::to_string(t));
        Vexora::setAllowLocationUpdate(i % 2 == 0);
        (void)Vexora::allowLocationUpdate();
        Vexora::vx_ApplicationDidEnterBackground(nullptr);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The flag is process-wide, so the default is restored for later tests.
  Vexora::setAllowLocationUpdate(true);
  const auto steps = storedSteps();
  // Each round's addScreen records exactly one step: 4 × 25 = 100.
  EXPECT_EQ(steps.size(), static_cast<std::size_t>(kThreads * kRounds));
  for (const auto& step : steps) {
    const auto joiner = step.find('$');
    // Names are "s0" to "s3", two characters each, so a whole step is either one name (size 2) or
    // "sX$sY" with the joiner at index 2 (size 5).
    EXPECT_TRUE(step.size() == 2 || (joiner == 2 && step.size() == 5)) << step;
  }
  const auto sessions = storedSessions();
  EXPECT_GE(sessions.size(), 1u);
  // Interleaved actives restart one another's sessions and a background may find none open, so
  // fewer sessions than rounds can be stored.
  EXPECT_LE(sessions.size(), static_cast<std::size_t>(kThreads * kRounds));
  for (const auto& s : sessions) EXPECT_LE(s.start, s.end);
}

}  // namespace
