#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ChildProcess.hpp"
#include "support/TempHome.hpp"

using vexora::test::helperPath;
using vexora::test::outputFields;
using vexora::test::runChild;

// A command-line host records and leaves at once: the events queued on the background pool
// must reach the store before the process ends, whether it returns from main or calls exit().
TEST(HostExit, EventsStillQueuedAtANormalExitAreStored) {
  for (const std::vector<std::string>& how :
       {std::vector<std::string>{"return"}, {"exit"}, {"return", "thread"}}) {
    vexora::test::TempHome home;
    const std::map<std::string, std::string> env = {{"XDG_DATA_HOME", home.path().string()}};
    const auto recorded = runChild({helperPath("events_then_exit"), "record", "1000", how[0],
                                    how.size() > 1 ? how[1] : ""}, env);
    ASSERT_EQ(recorded.exitCode, 0) << how[0] << "\n" << recorded.output;
    const auto next = runChild({helperPath("events_then_exit"), "count"}, env);
    ASSERT_EQ(next.exitCode, 0) << how.back();
    EXPECT_EQ(outputFields(next.output)["stored"], "1000") << how.back();
  }
}
