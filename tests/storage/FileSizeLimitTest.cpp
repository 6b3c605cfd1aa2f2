#include <gtest/gtest.h>

#include <string>

#include "support/ChildProcess.hpp"
#include "support/TempHome.hpp"

namespace vexora {
namespace {

using test::helperPath;
using test::outputFields;
using test::runChild;

// The data folder runs out of room, then gets 1 MiB back (the child's file-size limit plays the
// disk). The write-ahead log must not eat that room again: every write after it returns reaches
// the file. Left alone, each commit appends at least one page to the log and SQLite only
// checkpoints it at 4 MB, so the log would stop every write after about 1 MiB.
TEST(FileSizeLimitTest, EverythingWrittenOnceRoomReturnsIsStored) {
  const char* const whileFull = "5";
  const char* const after = "1000";
  for (const char* store : {"events", "settings"}) {
    test::TempHome home;
    const auto result =
        runChild({helperPath("file_size_limit"), store, home.path().string(), whileFull, after, "1048576"});
    ASSERT_EQ(result.exitCode, 0) << store << "\n" << result.output;
    auto fields = outputFields(result.output);
    EXPECT_EQ(fields["after_stored"], after) << store;
    // Events that failed to save stay pending and go with the next save that succeeds.
    if (std::string(store) == "events") {
      EXPECT_EQ(fields["full_stored"], whileFull);
    }
  }
}

}  // namespace
}  // namespace vexora
