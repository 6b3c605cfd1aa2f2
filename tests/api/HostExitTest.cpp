#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.hpp"
#include "support/TempHome.hpp"

using vexora::test::helperPath;
using vexora::test::outputFields;
using vexora::test::runChild;

namespace {

struct Launches {
  vexora::test::TempHome home;
  std::map<std::string, std::string> env = {{"XDG_DATA_HOME", home.path().string()}};

  vexora::test::ChildResult record(const std::string& events, const std::vector<std::string>& how) {
    std::vector<std::string> argv = {helperPath("events_then_exit"), "record", events};
    argv.insert(argv.end(), how.begin(), how.end());
    return runChild(argv, env);
  }
  // What the next launch finds in the store.
  std::map<std::string, std::string> next() {
    const auto counted = runChild({helperPath("events_then_exit"), "count"}, env);
    EXPECT_EQ(counted.exitCode, 0);
    return outputFields(counted.output);
  }
};

// ThreadSanitizer runs the store's work some twenty times slower, beyond what its longer exit
// bound covers; there the large exit is a fifth as large, which still takes several runs.
#if defined(__SANITIZE_THREAD__)
constexpr long kLargeExit = 10000;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr long kLargeExit = 10000;
#else
constexpr long kLargeExit = 50000;
#endif
#else
constexpr long kLargeExit = 50000;
#endif

// The line an exit prints for the events it could not store, and its count; -1 when absent.
long leftBehind(const std::string& output) {
  static const std::string kRest =
      " events recorded before exit could not be stored in time and are lost";
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() <= kRest.size() || !line.ends_with(kRest)) continue;
    const std::string count = line.substr(0, line.size() - kRest.size());
    if (count.find_first_not_of("0123456789") == std::string::npos) return std::stol(count);
  }
  return -1;
}

}  // namespace

// A command-line host records and leaves at once: the events queued on the background pool
// must reach the store before the process ends, whether it returns from main or calls exit(),
// each with its own count of the kind.
TEST(HostExit, EventsStillQueuedAtANormalExitAreStored) {
  for (const std::vector<std::string>& how :
       {std::vector<std::string>{"return"}, {"exit"}, {"return", "thread"}}) {
    Launches launches;
    const auto recorded = launches.record("1000", how);
    ASSERT_EQ(recorded.exitCode, 0) << how[0] << "\n" << recorded.output;
    auto found = launches.next();
    EXPECT_EQ(found["stored"], "1000") << how.back();
    EXPECT_EQ(found["distinct"], "1000") << how.back();
  }
}

// Two commits per event kept only some thousands of a large queue within the exit's bound; runs
// of them stored together keep all of it, and say nothing.
TEST(HostExit, AHostThatRecordsFiftyThousandEventsFindsThemAllAtItsNextLaunch) {
  Launches launches;
  const std::string events = std::to_string(kLargeExit);
  const auto recorded = launches.record(events, {"return"});
  ASSERT_EQ(recorded.exitCode, 0) << recorded.output;
  EXPECT_EQ(leftBehind(recorded.output), -1) << recorded.output;
  auto found = launches.next();
  EXPECT_EQ(found["stored"], events);
  EXPECT_EQ(found["distinct"], events);
  EXPECT_EQ(found["largest"], events);
}

// With no time left to store the queue, the exit says how many events it leaves behind, and
// that many are missing at the next launch: none is lost without a word.
TEST(HostExit, WhatTheExitCannotStoreInTimeIsCountedInOneLine) {
  Launches launches;
  const auto recorded = launches.record("5000", {"return", "cut"});
  ASSERT_EQ(recorded.exitCode, 0) << recorded.output;
  const long left = leftBehind(recorded.output);
  ASSERT_GT(left, 0) << recorded.output;
  auto found = launches.next();
  EXPECT_EQ(std::stol(found["stored"]) + left, 5000);
  EXPECT_EQ(found["distinct"], found["stored"]);
}

// The system refuses the pool its threads (a thread or process limit): no call throws, the
// process still ends on its own, and what it could not do is said. With a few threads the pool
// runs on those; with none, the events wait and the exit counts them as lost.
TEST(HostExit, RefusedThreadsNeitherThrowNorHangTheExit) {
  struct Case {
    const char* limit;
    std::string stored;
    long left;
  };
  for (const Case& c : {Case{"threads=2", "300", -1}, Case{"threads=0", "0", 300}}) {
    Launches launches;
    const auto recorded = launches.record("300", {"return", c.limit});
    ASSERT_EQ(recorded.exitCode, 0) << c.limit << "\n" << recorded.output;
    EXPECT_EQ(outputFields(recorded.output)["returned"], "300") << recorded.output;
    EXPECT_NE(recorded.output.find("The background queue could not start "), std::string::npos)
        << recorded.output;
    EXPECT_NE(recorded.output.find("(Resource temporarily unavailable)"), std::string::npos)
        << recorded.output;
    EXPECT_EQ(leftBehind(recorded.output), c.left) << recorded.output;
    auto found = launches.next();
    EXPECT_EQ(found["stored"], c.stored) << c.limit;
    EXPECT_EQ(found["distinct"], c.stored) << c.limit;
  }
}
