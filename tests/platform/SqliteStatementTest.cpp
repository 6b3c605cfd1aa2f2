/*
 * Checks the SqliteStatement wrapper against a fresh in-memory SQLite database. A statement that
 * was never prepared, or failed to prepare, must report a status code from every call instead of
 * failing hard. A prepared statement must bind, run, step and read columns, and stay usable after
 * it moves.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "platform/linux/SqliteStatement.hpp"

namespace vexora::platform {
namespace {

class SqliteStatementTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own private database, which is discarded when TearDown closes it.
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    ASSERT_EQ(sqliteExecute(db_, "CREATE TABLE t(k TEXT, n INTEGER)"), SQLITE_OK);
  }
  void TearDown() override { sqlite3_close(db_); }
  sqlite3* db_ = nullptr;
};

// A statement that never prepared answers every call with why, rather than throwing or crashing.
TEST_F(SqliteStatementTest, OneThatFailedToPrepareAnswersEachCallWithItsCode) {
  SqliteStatement none;
  // With nothing prepared, step reports SQLITE_MISUSE rather than a prepare error.
  EXPECT_EQ(none.step(), SQLITE_MISUSE);
  SqliteStatement bad(db_, "SELECT nothing FROM nowhere");
  // The prepare failure code is kept, and each later call below returns it.
  EXPECT_EQ(bad.prepared(), SQLITE_ERROR);
  EXPECT_EQ(bad.bind(1, std::string_view("x")), SQLITE_ERROR);
  EXPECT_EQ(bad.bind(1, std::int64_t{1}), SQLITE_ERROR);
  EXPECT_EQ(bad.bindNull(1), SQLITE_ERROR);
  EXPECT_EQ(bad.step(), SQLITE_ERROR);
  EXPECT_EQ(bad.run(), SQLITE_ERROR);
  // Reads on an unprepared statement give empty text and count as NULL.
  EXPECT_EQ(bad.text(0), "");
  EXPECT_TRUE(bad.isNull(0));
  bad.reset();
}

TEST_F(SqliteStatementTest, BindsStepsAndReadsAndIsReusedAfterRun) {
  SqliteStatement insert(db_, "INSERT INTO t(k, n) VALUES(?1, ?2)", /*persistent=*/true);
  ASSERT_EQ(insert.prepared(), SQLITE_OK);
  const std::string kept = "kept";
  EXPECT_EQ(insert.bind(1, kept, SqliteStatement::Bytes::keptUntilReset), SQLITE_OK);
  EXPECT_EQ(insert.bind(2, std::int64_t{1} << 40), SQLITE_OK);
  // No manual reset follows run, yet the next bind succeeds, so run leaves the statement ready for
  // reuse.
  EXPECT_EQ(insert.run(), SQLITE_OK);
  EXPECT_EQ(insert.bindNull(1), SQLITE_OK);  // bindings were cleared: n is NULL too
  EXPECT_EQ(insert.run(), SQLITE_OK);

  SqliteStatement moved(SqliteStatement(db_, "SELECT k, n FROM t ORDER BY rowid"));
  ASSERT_EQ(moved.step(), SQLITE_ROW);
  EXPECT_EQ(moved.text(0), "kept");
  // The value 1 << 40 needs more than 32 bits, so it shows the column is read back as a full
  // 64-bit integer.
  EXPECT_EQ(moved.integer(1), std::int64_t{1} << 40);
  ASSERT_EQ(moved.step(), SQLITE_ROW);
  EXPECT_TRUE(moved.isNull(0));
  EXPECT_TRUE(moved.isNull(1));
  // A NULL column reads as empty text, the same as on the failed statement above.
  EXPECT_EQ(moved.text(0), "");
  EXPECT_EQ(moved.step(), SQLITE_DONE);
  EXPECT_EQ(sqliteExecute(db_, "INSERT INTO nowhere VALUES(1)"), SQLITE_ERROR);
}

}  // namespace
}  // namespace vexora::platform
