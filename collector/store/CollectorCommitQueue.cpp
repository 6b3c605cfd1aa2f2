#include "store/CollectorCommitQueue.hpp"

#include <sqlite3.h>

#include "store/SqliteStatement.hpp"

namespace vexora::collector {

CollectorCommitQueue::CollectorCommitQueue(sqlite3* db, std::size_t maxGroup)
    : db_(db), maxGroup_(maxGroup), writer_([this] { loop(); }) {}

CollectorCommitQueue::~CollectorCommitQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  writer_.join();
}

void CollectorCommitQueue::run(Write write) {
  Pending pending{std::move(write), nullptr, false};
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(&pending);
  }
  wake_.notify_one();
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return pending.done; });
  if (pending.error) std::rethrow_exception(pending.error);
}

void CollectorCommitQueue::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left to write
    std::deque<Pending*> group;
    while (!queue_.empty() && (maxGroup_ == 0 || group.size() < maxGroup_)) {
      group.push_back(queue_.front());
      queue_.pop_front();
    }
    lock.unlock();
    commitGroup(group);
    lock.lock();
    for (Pending* p : group) p->done = true;
    finished_.notify_all();
  }
}

void CollectorCommitQueue::commitGroup(std::deque<Pending*>& group) {
  try {
    sqliteExecute(db_, "BEGIN IMMEDIATE");
  } catch (...) {
    for (Pending* p : group) p->error = std::current_exception();
    return;
  }
  bool open = true;
  for (Pending* p : group) {
    try {
      sqliteExecute(db_, "SAVEPOINT one_write");
      try {
        p->write(db_);
      } catch (...) {
        p->error = std::current_exception();
        sqliteExecute(db_, "ROLLBACK TO one_write");
      }
      sqliteExecute(db_, "RELEASE one_write");
    } catch (...) {
      // The transaction itself broke (a savepoint could not be undone): none of it stands.
      for (Pending* q : group) {
        if (!q->error) q->error = std::current_exception();
      }
      open = false;
      break;
    }
  }
  if (open) {
    try {
      sqliteExecute(db_, "COMMIT");
      return;
    } catch (...) {
      for (Pending* p : group) {
        if (!p->error) p->error = std::current_exception();
      }
    }
  }
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace vexora::collector
