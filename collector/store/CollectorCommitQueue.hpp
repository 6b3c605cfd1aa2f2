#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

struct sqlite3;

namespace vexora::collector {

// Group commit: one writer thread runs the writes that wait together in one transaction, each
// in a savepoint of its own, and syncs once for all of them. A write returns only once its
// commit is durable; a write that fails leaves nothing and does not touch the others.
class CollectorCommitQueue {
 public:
  using Write = std::function<void(sqlite3*)>;

  // `db` stays the caller's; only the writer thread uses it while the queue lives.
  // `maxGroup` bounds the writes per transaction; 0: no bound.
  CollectorCommitQueue(sqlite3* db, std::size_t maxGroup);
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

  sqlite3* db_;
  const std::size_t maxGroup_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::deque<Pending*> queue_;
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace vexora::collector
