/*
 * Checks how the Linux file manager picks the application's data folder and its Documents folder.
 * The homeFor cases work on plain inputs: the XDG data value, the home directory, an optional
 * bundle id and the executable name. The other tests use a TempHome, whose file manager roots its
 * folders in a temporary directory. They check that Documents is created once, that a birth time
 * is reported only where the file system keeps one, and that a home that is a plain file gives no
 * folder and a console message.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include "platform/Platform.hpp"
#include "platform/linux/LinuxFileManager.hpp"
#include "support/CapturingConsole.hpp"
#include "support/TempHome.hpp"

using vexora::platform::LinuxFileManager;
using vexora::platform::Platform;
namespace fs = std::filesystem;

namespace {

// One homeFor input; a null xdg stands for the variable being unset, and expected is the single
// folder the row accepts.
struct HomeCase {
  const char* xdg;
  const char* home;
  std::optional<std::string> bundleId;
  std::string exe;
  fs::path expected;
};

TEST(LinuxFileManagerTest, ApplicationHomeIsOneSafeFolderUnderTheDataHome) {
  // An absolute XDG value is the data home; unset, empty or relative falls back to
  // home/.local/share. The bundle id is used only as one plain path component: absent, empty, dot,
  // dot-dot, slashes or an embedded NUL fall back to the executable name, and then to vexora-host.
  // For example, the row with xdg /data, bundle .., exe prog gives /data/prog.
  const HomeCase cases[] = {
      {"/data", "/home/u", "com.acme.app", "prog", "/data/com.acme.app"},
      {nullptr, "/home/u", "com.acme.app", "prog", "/home/u/.local/share/com.acme.app"},
      {"", "/home/u", "com.acme.app", "prog", "/home/u/.local/share/com.acme.app"},
      {"relative/dir", "/home/u", "com.acme.app", "prog", "/home/u/.local/share/com.acme.app"},
      {"/data", "/home/u", std::nullopt, "prog", "/data/prog"},
      {"/data", "/home/u", "", "prog", "/data/prog"},
      {"/data", "/home/u", "..", "prog", "/data/prog"},
      {"/data", "/home/u", ".", "prog", "/data/prog"},
      {"/data", "/home/u", "../../etc", "prog", "/data/prog"},
      {"/data", "/home/u", "com/acme", "prog", "/data/prog"},
      {"/data", "/home/u", std::string("a\0b", 3), "prog", "/data/prog"},
      {"/data", "/home/u", "..", "", "/data/vexora-host"},
  };
  for (const auto& c : cases) {
    // Null xdg and absent bundle id are printed as placeholders, since streaming a null char
    // pointer is undefined.
    EXPECT_EQ(LinuxFileManager::homeFor(c.xdg, c.home, c.bundleId, c.exe), c.expected)
        << (c.xdg ? c.xdg : "(unset)") << " / " << c.bundleId.value_or("(none)");
  }
}

TEST(LinuxFileManagerTest, DocumentsFolderIsCreatedOnFirstUseWithABirthTime) {
  vexora::test::TempHome home;
  // Taken before the first call so the birth time can be bounded on both sides, with two seconds
  // of slack.
  const auto before = std::chrono::system_clock::now();
  const auto dirs = home.fileManager().documentDirectories();
  ASSERT_EQ(dirs.size(), 1u);
  EXPECT_EQ(dirs[0], home.path() / "Documents");
  EXPECT_TRUE(fs::is_directory(dirs[0]));
  EXPECT_EQ(home.fileManager().documentDirectories(), dirs);  // the same folder again

  const auto born = home.fileManager().creationDate(dirs[0]);
  // Skipped, not failed: an empty creationDate is the right answer where no birth time is stored.
  if (!born) GTEST_SKIP() << "this file system records no birth time";
  EXPECT_GE(*born, before - std::chrono::seconds(2));
  EXPECT_LE(*born, std::chrono::system_clock::now() + std::chrono::seconds(2));
}

TEST(LinuxFileManagerTest, NoCreationDateForAMissingFile) {
  vexora::test::TempHome home;
  EXPECT_FALSE(home.fileManager().creationDate(home.path() / "missing").has_value());
}

TEST(LinuxFileManagerTest, NoDocumentsFolderWhenTheHomeCantHoldOne) {
  vexora::test::TempHome home;
  { std::ofstream(home.path() / "file") << "x"; }
  LinuxFileManager blocked(home.path() / "file");
  vexora::test::CapturingConsole console;
  // Sends console output to the capturing console for this scope, so the message naming Documents
  // can be checked.
  Platform::ScopedOverride scope({.console = &console});
  EXPECT_TRUE(blocked.documentDirectories().empty());
  EXPECT_TRUE(console.contains("Documents"));
}

}  // namespace
