// Group commit: writes that wait together share a transaction, and each stands or fails alone.
#include "store/CollectorCommitQueue.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "CollectorTestServer.hpp"
#include "store/SqliteStatement.hpp"

namespace vexora::collector::test {
namespace {

// One write holds the queue's writer while six more wait behind it. Write 2 throws after its
// insert and write 4 breaks UNIQUE. Their rows 2 and 4 must vanish while 1, 3, 5 and 6 commit,
// giving "0,1,3,5,6".
TEST(CollectorCommitQueue, AFailedWriteLeavesNothingAndTheOthersOfItsGroupStand) {
  TemporaryFolder folder;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((folder.path() / "q.sqlite").c_str(), &db), SQLITE_OK);
  // The UNIQUE column is what lets write 4 fail, by inserting 0 a second time after the first
  // write's 0.
  sqliteExecute(db, "PRAGMA journal_mode = WAL; CREATE TABLE t(x INTEGER UNIQUE)");
  {
    CollectorCommitQueue queue(db, 0);
    // The first write holds the writer until every other write has been handed over, so that
    // these mostly wait together and share the next transaction.
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread first([&] {
      queue.run([&](sqlite3* d) {
        SqliteStatement(d, "INSERT INTO t VALUES(0)").run();
        started.set_value();
        released.wait();
      });
    });
    // Waits until the first write is running inside the writer before queueing the others behind
    // it.
    started.get_future().wait();
    constexpr int kWrites = 6;
    std::vector<std::future<std::string>> outcomes;
    for (int i = 1; i <= kWrites; ++i) {
      outcomes.push_back(std::async(std::launch::async, [&queue, i]() -> std::string {
        try {
          queue.run([i](sqlite3* d) {
            SqliteStatement(d, "INSERT INTO t VALUES(" + std::to_string(i) + ")").run();
            // Thrown after row 2 was inserted, so only undoing that write's own work keeps row 2
            // out.
            if (i == 2) throw std::runtime_error("refused half-way");
            if (i == 4) SqliteStatement(d, "INSERT INTO t VALUES(0)").run();  // breaks UNIQUE
          });
          return "stored";
        } catch (const std::exception& e) {
          return e.what();
        }
      }));
    }
    release.set_value();
    first.join();
    for (int i = 1; i <= kWrites; ++i) {
      // Each write reports "stored" or the text of the exception its run call passed on.
      const std::string outcome = outcomes[static_cast<std::size_t>(i - 1)].get();
      if (i == 2) {
        EXPECT_EQ(outcome, "refused half-way");
      } else if (i == 4) {
        EXPECT_NE(outcome.find("UNIQUE"), std::string::npos) << outcome;
      } else {
        EXPECT_EQ(outcome, "stored") << i;
      }
    }
  }
  {
    // Sorts the rows before concatenating so the expected text does not depend on insert order.
    SqliteStatement held(db, "SELECT group_concat(x) FROM (SELECT x FROM t ORDER BY x)");
    EXPECT_TRUE(held.step());
    EXPECT_EQ(held.text(0), "0,1,3,5,6");
  }
  sqlite3_close(db);
}

}  // namespace
}  // namespace vexora::collector::test
