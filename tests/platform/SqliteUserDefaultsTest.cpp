/*
 * Exercises SqliteUserDefaults, a key-value store that keeps each value as JSON text in a
 * "defaults" table of an SQLite file under a temporary home. The fixture swaps in a capturing
 * console through Platform::ScopedOverride, so tests can check the lines the store prints. Its
 * helpers open the same file directly with sqlite3 to plant rows or read them back. Tests cover
 * reopening, exact keys, foreign rows, damaged files, an unopenable path, concurrent use and the
 * process-wide default instance.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.hpp"
#include "platform/linux/LinuxFileManager.hpp"
#include "platform/linux/SqliteUserDefaults.hpp"
#include "support/CapturingConsole.hpp"
#include "support/TempHome.hpp"

using nlohmann::json;
using vexora::platform::LinuxFileManager;
using vexora::platform::Platform;
using vexora::platform::SqliteUserDefaults;
namespace fs = std::filesystem;

namespace {

class SqliteUserDefaultsTest : public testing::Test {
 protected:
  // Each fixture owns its own TempHome, so this path belongs to a single test.
  fs::path file() const { return home_.path() / "Preferences" / "defaults.sqlite"; }

  // Runs SQL on the file behind the store's back, as another program would.
  void exec(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }

  // Returns the value column's text exactly as stored, or "<absent>" when no row has the key. It
  // checks the on-disk JSON form and that foreign rows are left as they were.
  std::string rawValue(const std::string& key) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM defaults WHERE key = ?1", -1, &st, nullptr);
    // SQLITE_TRANSIENT makes SQLite copy the key before the bind returns.
    sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    std::string out = "<absent>";
    if (sqlite3_step(st) == SQLITE_ROW)
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
  }

  static std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  vexora::test::TempHome home_;
  vexora::test::CapturingConsole console_;
  // Declared after console_, so the override is made after the console exists and is undone before
  // the console is destroyed.
  Platform::ScopedOverride scope_{{.console = &console_}};
};

TEST_F(SqliteUserDefaultsTest, ValuesSurviveReopeningAsJsonText) {
  {
    // The inner scope closes the store before the file is read directly.
    SqliteUserDefaults defaults(file());
    EXPECT_TRUE(defaults.isPersistent());
    defaults.setValue("vexora_userId", "u-42");
    defaults.setValue("count", 7);
    defaults.setValue("record", json{{"time", "10:00:00"}, {"flag", true}});
    defaults.setValue("gone", "x");
    defaults.removeObject("gone");
    defaults.setValue("empty", "");
    defaults.setValue("vexora_userId", "u-43");  // replaces
  }
  // A string is stored as its JSON dump, quotes included, and the second set of the key left only
  // the newer row.
  EXPECT_EQ(rawValue("vexora_userId"), "\"u-43\"");
  EXPECT_EQ(rawValue("gone"), "<absent>");

  SqliteUserDefaults reopened(file());
  EXPECT_EQ(reopened.value("vexora_userId"), json("u-43"));
  EXPECT_EQ(reopened.value("count"), json(7));
  EXPECT_EQ(reopened.value("record"), (json{{"time", "10:00:00"}, {"flag", true}}));
  EXPECT_EQ(reopened.value("empty"), json(""));
  EXPECT_FALSE(reopened.value("gone").has_value());
  EXPECT_FALSE(reopened.value("never").has_value());
  // Loading these rows printed nothing, so none was rejected.
  EXPECT_TRUE(console_.lines().empty());
}

TEST_F(SqliteUserDefaultsTest, KeysAreExactAndHostileTextIsStoredAsData) {
  const std::string hostile = "x'); DROP TABLE defaults; --";
  {
    SqliteUserDefaults defaults(file());
    // Key and value contain quotes and statement text. Both must end up as plain data: the table
    // still exists on reopening and the value reads back unchanged.
    defaults.setValue(hostile, hostile);
    // Keys differing only in case are two separate entries.
    defaults.setValue("Key", "upper");
    defaults.setValue("key", "lower");
    defaults.setValue("bad utf8", std::string("a\xff") + "b");
  }
  SqliteUserDefaults reopened(file());
  EXPECT_EQ(reopened.value(hostile), json(hostile));
  EXPECT_EQ(reopened.value("Key"), json("upper"));
  EXPECT_EQ(reopened.value("key"), json("lower"));
  // Invalid UTF-8 is kept with a replacement character, the same in memory and on disk.
  EXPECT_EQ(reopened.value("bad utf8"), json("a\xEF\xBF\xBD"
                                             "b"));
}

TEST_F(SqliteUserDefaultsTest, ForeignNonJsonRowIsSkippedAndKeptInTheFile) {
  {
    SqliteUserDefaults defaults(file());
    defaults.setValue("good", "yes");
  }
  // Written without the store, so the value is not JSON.
  exec("INSERT INTO defaults(key, value) VALUES('foreign', 'not json at all')");

  SqliteUserDefaults reopened(file());
  EXPECT_EQ(reopened.value("good"), json("yes"));
  EXPECT_FALSE(reopened.value("foreign").has_value());
  // The skipped row is reported by its key, in quotes.
  EXPECT_TRUE(console_.contains("\"foreign\""));
  // The store passes over the row but does not delete or rewrite it.
  EXPECT_EQ(rawValue("foreign"), "not json at all");
}

TEST_F(SqliteUserDefaultsTest, DamagedFileIsMovedAsideAndANewOneStarted) {
  fs::create_directories(file().parent_path());
  // One repeated byte over 4096 bytes is not an SQLite database, so opening finds it damaged.
  const std::string garbage(4096, '\x5a');
  { std::ofstream(file(), std::ios::binary) << garbage; }

  {
    SqliteUserDefaults defaults(file());
    EXPECT_TRUE(console_.contains("is damaged"));
    // After damage, the store starts a new file rather than falling back to memory.
    EXPECT_TRUE(defaults.isPersistent());
    defaults.setValue("after", "damage");
  }
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(file().parent_path())) {
    // Only the name prefix is matched, because the suffix after "damaged-" is not fixed here.
    if (entry.path().filename().string().find("defaults.sqlite.damaged-") == 0)
      aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(readAll(aside[0]), garbage);  // the damaged bytes are kept, not destroyed

  SqliteUserDefaults reopened(file());
  EXPECT_EQ(reopened.value("after"), json("damage"));
}

TEST_F(SqliteUserDefaultsTest, RowsReadableBeforeTheDamageCarryOverToTheNewFile) {
  // Four hundred values of 200 bytes each spread the table over many pages, so damage at the end
  // leaves the early rows readable.
  constexpr int kRows = 400;
  {
    SqliteUserDefaults defaults(file());
    for (int i = 0; i < kRows; ++i)
      defaults.setValue("k" + std::to_string(1000 + i), std::string(200, 'v'));
  }
  // Spoil the last pages of the table, after the first rows.
  const auto size = fs::file_size(file());
  {
    std::fstream f(file(), std::ios::in | std::ios::out | std::ios::binary);
    // Overwrites the last 3 × 4096 = 12288 bytes in place, so the file keeps its size.
    f.seekp(static_cast<std::streamoff>(size - 3 * 4096));
    const std::string junk(3 * 4096, '\x7f');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  SqliteUserDefaults defaults(file());
  EXPECT_TRUE(console_.contains("is damaged"));
  int kept = 0;
  for (int i = 0; i < kRows; ++i) {
    if (const auto v = defaults.value("k" + std::to_string(1000 + i))) {
      EXPECT_EQ(*v, json(std::string(200, 'v')));
      ++kept;
    }
  }
  // Some rows, but not all, must come through. The readable ones are carried into the new file and
  // the spoiled ones are lost.
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, kRows);
  SqliteUserDefaults reopened(file());
  // The first row written, k1000, must have been carried over and persist across another reopen.
  EXPECT_EQ(reopened.value("k1000"), json(std::string(200, 'v')));
}

TEST_F(SqliteUserDefaultsTest, UnopenableFileKeepsSettingsInMemory) {
  // A directory at the file's path cannot be opened as a database, so the store falls back to
  // memory.
  fs::create_directories(file());  // a folder where the file should be
  SqliteUserDefaults defaults(file());
  EXPECT_FALSE(defaults.isPersistent());
  EXPECT_TRUE(console_.contains("in memory only"));
  defaults.setValue("k", "v");
  EXPECT_EQ(defaults.value("k"), json("v"));
  defaults.removeObject("k");
  EXPECT_FALSE(defaults.value("k").has_value());
  // The store neither removes nor replaces the directory in its way.
  EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(SqliteUserDefaultsTest, ManyThreadsWriteAndReadAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kKeys = 100;
  {
    SqliteUserDefaults defaults(file());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kKeys; ++i) {
          // All threads overwrite one key, so every read of it must still see some whole integer.
          defaults.setValue("shared", t);
          defaults.setValue("k" + std::to_string(t) + "-" + std::to_string(i), i);
          const auto seen = defaults.value("shared");
          EXPECT_TRUE(seen && seen->is_number_integer());
          // Every tenth per-thread key is removed, and the checks after reopening expect exactly
          // those to be absent.
          if (i % 10 == 0) defaults.removeObject("k" + std::to_string(t) + "-" + std::to_string(i));
        }
      });
    }
    for (auto& th : threads) th.join();
  }
  SqliteUserDefaults reopened(file());
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kKeys; ++i) {
      const auto v = reopened.value("k" + std::to_string(t) + "-" + std::to_string(i));
      if (i % 10 == 0) {
        EXPECT_FALSE(v.has_value());
      } else {
        EXPECT_EQ(v, json(i));
      }
    }
  }
  // Which thread wrote "shared" last is not fixed, so only its presence is checked.
  EXPECT_TRUE(reopened.value("shared").has_value());
}

TEST(DefaultUserDefaultsTest, LivesInPreferencesOfTheApplicationHome) {
  // The default store must be a SqliteUserDefaults; otherwise the cast yields null and the test
  // stops.
  auto* defaults = dynamic_cast<SqliteUserDefaults*>(&Platform::userDefaults());
  ASSERT_NE(defaults, nullptr);
  EXPECT_EQ(defaults->path(),
            LinuxFileManager::process().applicationHome() / "Preferences" / "defaults.sqlite");
  // The test main points the data folder at a throwaway place.
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  ASSERT_NE(dataHome, nullptr);
  EXPECT_EQ(LinuxFileManager::process().applicationHome().parent_path(), fs::path(dataHome));
  // UserDefaults::standard hands out the same object.
  EXPECT_EQ(&vexora::platform::UserDefaults::standard(), defaults);
}

}  // namespace
