#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Platform.hpp"
#include "platform/linux/SqliteUserDefaults.hpp"
#include "storage/VXOfflineStorage.hpp"
#include "support/CapturingConsole.hpp"
#include "support/ChildProcess.hpp"
#include "support/MockTimeEnvironment.hpp"
#include "support/TempHome.hpp"
#include "support/TemporaryStore.hpp"

namespace vexora {
namespace {

namespace fs = std::filesystem;
using test::helperPath;
using test::outputFields;
using test::runChild;

void recordEvent(int n) {
  nlohmann::json record = {{"name", "event " + std::to_string(n)},
                           {"date", "2026-03-02"},
                           {"time", "09:30:00"},
                           {"duration", "0"},
                           {"params", nlohmann::json::array()}};
  VXOfflineStorage::getEventCountFor(EventTypeForCount::simple, [&](const std::string& count) {
    record["countEvent"] = count;
    VXOfflineStorage::vx_SaveEvent(record);
  });
}

std::uintmax_t sizeOf(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  return ec ? 0 : size;
}

fs::path logOf(const fs::path& file) { return file.string() + "-wal"; }

// Well under what SQLite's own checkpoint at 1,000 pages lets the log grow to (4 MB).
constexpr std::uintmax_t kLogBound = 1024 * 1024 + 64 * 1024;

class WriteAheadLogTest : public testing::Test {
 protected:
  test::MockTimeEnvironment env_;
  test::CapturingConsole console_;
  platform::Platform::ScopedOverride consoleScope_{{.console = &console_}};
};

TEST_F(WriteAheadLogTest, TheStoresLogStaysSmallAndStartsOverAfterAnUploadsDelete) {
  test::TemporaryStore store;
  // Fewer pages than a checkpoint waits for.
  for (int i = 0; i < 50; ++i) recordEvent(i);
  auto [records, request] = VXOfflineStorage::vx_FetchAllStoredEvents();
  ASSERT_TRUE(request);
  VXOfflineStorage::deleteMultipleObjects(*request);
  const auto afterUpload = sizeOf(logOf(store.storeFile()));
  ASSERT_GT(afterUpload, 0u);
  // As many again reuse the log's room from its start rather than adding to it.
  for (int i = 0; i < 40; ++i) recordEvent(i);
  EXPECT_LE(sizeOf(logOf(store.storeFile())), afterUpload);

  for (int i = 0; i < 3000; ++i) recordEvent(i);
  EXPECT_LE(sizeOf(logOf(store.storeFile())), kLogBound);
  EXPECT_EQ(VXOfflineStorage::vx_FetchAllStoredEvents().first.size(), 3040u);
}

TEST_F(WriteAheadLogTest, TheSettingsLogStaysSmall) {
  test::TempHome home;
  const fs::path file = home.path() / "defaults.sqlite";
  platform::SqliteUserDefaults defaults(file);
  for (int i = 0; i < 3000; ++i) defaults.setValue("key " + std::to_string(i % 50), i);
  EXPECT_LE(sizeOf(logOf(file)), kLogBound);
  EXPECT_EQ(platform::SqliteUserDefaults(file).value("key 49"), 2999);
}

// The data folder runs out of room, then gets 1 MiB back (the child's file-size limit plays the
// disk). The write-ahead log must not eat that room again: every write after it returns reaches
// the file. Left alone, each commit appends at least one page to the log and SQLite only
// checkpoints it at 4 MB, so the log would stop every write after about 1 MiB.
TEST_F(WriteAheadLogTest, EverythingWrittenOnceRoomReturnsIsStored) {
  const char* const whileFull = "5";
  const char* const after = "1000";
  for (const char* store : {"events", "settings"}) {
    test::TempHome home;
    const auto result = runChild(
        {helperPath("file_size_limit"), store, home.path().string(), whileFull, after, "1048576"});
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
