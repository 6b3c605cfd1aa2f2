#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace vexora::collector {

// Group commit: one writer thread runs the writes that wait together in one transaction, each
// in a savepoint of its own, and syncs once for all of them. A write returns only once its
// commit is durable; a write that fails leaves nothing and does not touch the others.
// The writer also keeps the write-ahead log small: it has a thread of its own checkpoint where
// SQLite would by itself, so that the copy overlaps the next writes, and it cuts the log back to
// nothing once it passes its bound, and again when writes pause.
class CollectorCommitQueue {
 public:
  using Write = std::function<void(sqlite3*)>;
  // The busy timeout of the store's connections, put back after a checkpoint that must not wait.
  static constexpr int kBusyMillis = 5000;

  // `db` stays the caller's; only the writer thread uses it while the queue lives.
  // `maxGroup` bounds the writes per transaction; 0: no bound. `walLimitBytes` bounds the log
  // between checkpoints; 0: no bound.
  CollectorCommitQueue(sqlite3* db, std::size_t maxGroup, std::int64_t walLimitBytes = 0);
  // Finishes the writes already queued.
  ~CollectorCommitQueue();
  CollectorCommitQueue(const CollectorCommitQueue&) = delete;
  CollectorCommitQueue& operator=(const CollectorCommitQueue&) = delete;

  // Runs `write` inside the writer's transaction and waits for the commit; rethrows what the
  // write or the commit threw.
  void run(Write write);

 private:
  struct Pending {
    Write write;
    std::exception_ptr error;
    bool done = false;
  };

  void loop();
  void commitGroup(std::deque<Pending*>& group);
  // After a commit, or with `idle` when no write came for a while.
  void checkpoint(bool idle);
  // The checkpointer thread: a passive checkpoint on a connection of its own each time it is
  // asked.
  void checkpointLoop();

  // How long the writer waits without writes before it empties the log.
  static constexpr std::chrono::seconds kIdle{2};

  sqlite3* db_;
  const std::size_t maxGroup_;
  const std::int64_t walLimitBytes_;
  std::int64_t pageBytes_ = 4096;
  int walPages_ = 0;  // in the log after the last commit; writer thread only
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::deque<Pending*> queue_;
  bool stopping_ = false;
  std::thread writer_;

  std::string file_;  // the database, for the checkpointer's connection; empty: none
  std::mutex checkpointMutex_;
  std::condition_variable checkpointWake_;
  bool checkpointWanted_ = false;
  bool checkpointStopping_ = false;
  std::thread checkpointer_;
};

}  // namespace vexora::collector
