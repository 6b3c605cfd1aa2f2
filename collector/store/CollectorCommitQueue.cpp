/*
 * Runs every write on one writer thread. The constructor reads the page size, hooks the log so
 * each commit records its page count in walPages_, and starts the writer and, for a database with
 * a file name, the checkpointer thread. run() queues a Pending on the caller's stack and blocks on
 * finished_ until loop() has committed the group it was taken in. loop() takes up to maxGroup_
 * writes, commits them in commitGroup, then calls checkpoint(); after kIdle without writes it
 * truncates the log. The destructor lets the writer drain the queue, stops the checkpointer, and
 * only then removes the hook, which points at this object.
 */
#include "store/CollectorCommitQueue.hpp"

#include <sqlite3.h>

#include "store/SqliteStatement.hpp"

namespace vexora::collector {

namespace {

// SQLite's own checkpoint point, which a hook of ours replaces.
constexpr int kAutoCheckpointPages = 1000;

}  // namespace

CollectorCommitQueue::CollectorCommitQueue(sqlite3* db, std::size_t maxGroup,
                                           std::int64_t walLimitBytes)
    : db_(db), maxGroup_(maxGroup), walLimitBytes_(walLimitBytes) {
  SqliteStatement pageSize(db_, "PRAGMA page_size");
  // With no row, pageBytes_ keeps its 4096.
  if (pageSize.step()) pageBytes_ = pageSize.integer(0);
  pageSize.reset();
  sqlite3_wal_hook(
      db_,
      [](void* self, sqlite3*, const char*, int pages) {
        // The hook fires inside a commit on db_, which only the writer thread uses, so walPages_
        // needs no lock.
        static_cast<CollectorCommitQueue*>(self)->walPages_ = pages;
        return SQLITE_OK;
      },
      this);
  if (const char* file = sqlite3_db_filename(db_, "main"); file != nullptr) file_ = file;
  // An in-memory or temporary database has an empty name and no checkpointer; checkpoint() then
  // runs passive checkpoints itself.
  if (!file_.empty()) checkpointer_ = std::thread([this] { checkpointLoop(); });
  writer_ = std::thread([this] { loop(); });
}

CollectorCommitQueue::~CollectorCommitQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  writer_.join();
  if (checkpointer_.joinable()) {
    {
      std::lock_guard lock(checkpointMutex_);
      checkpointStopping_ = true;
    }
    checkpointWake_.notify_all();
    checkpointer_.join();
  }
  sqlite3_wal_hook(db_, nullptr, nullptr);
}

void CollectorCommitQueue::run(Write write) {
  // pending lives in this frame; the writer sets done under mutex_ and does not touch it
  // afterwards, so returning once done is seen leaves nothing pointing here.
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
    // A false return means the wait timed out with no write and no stop, the idle case.
    if (!wake_.wait_for(lock, kIdle, [&] { return stopping_ || !queue_.empty(); })) {
      lock.unlock();
      checkpoint(true);
      lock.lock();
      continue;
    }
    if (queue_.empty()) return;  // stopping, and nothing left to write
    std::deque<Pending*> group;
    // Example: maxGroup_ 3 with 5 queued commits 3 now and the other 2 on the next turn.
    while (!queue_.empty() && (maxGroup_ == 0 || group.size() < maxGroup_)) {
      group.push_back(queue_.front());
      queue_.pop_front();
    }
    lock.unlock();
    commitGroup(group);
    checkpoint(false);
    lock.lock();
    // done is set only after the checkpoint, so a caller also waits out a truncation that its
    // commit set off.
    for (Pending* p : group) p->done = true;
    finished_.notify_all();
  }
}

void CollectorCommitQueue::commitGroup(std::deque<Pending*>& group) {
  try {
    // Without a transaction no write runs, and each in the group gets this error.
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
        // Writes that already failed keep their own error; the rest, successful ones included, get
        // this one, since the rollback below undoes them.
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
  // The result is ignored: this only clears whatever transaction is left after a failed commit or
  // a broken savepoint.
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void CollectorCommitQueue::checkpoint(bool idle) {
  // No pages since the last truncation: nothing to copy.
  if (walPages_ == 0) return;
  const bool overBound = walLimitBytes_ > 0 &&
                         static_cast<std::int64_t>(walPages_) * pageBytes_ > walLimitBytes_;
  if (!idle && !overBound) {
    // Below SQLite's usual point nothing happens; at it, the passive copy runs here when there is
    // no checkpointer, otherwise that thread is asked.
    if (walPages_ < kAutoCheckpointPages) return;
    if (!checkpointer_.joinable()) {
      sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      return;
    }
    {
      std::lock_guard lock(checkpointMutex_);
      checkpointWanted_ = true;
    }
    checkpointWake_.notify_one();
    return;
  }
  // A reader still on the log makes it give up at once rather than hold up the writes; the next
  // commit or pause tries again.
  sqlite3_busy_timeout(db_, 0);
  const int result = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                               nullptr);
  sqlite3_busy_timeout(db_, kBusyMillis);
  // walPages_ is cleared only when the truncation succeeded; the busy timeout above is restored
  // either way.
  if (result == SQLITE_OK) walPages_ = 0;
}

void CollectorCommitQueue::checkpointLoop() {
  sqlite3* db = nullptr;
  std::unique_lock lock(checkpointMutex_);
  for (;;) {
    // checkpointWanted_ is a flag, so requests that arrive while a checkpoint runs merge into one
    // more.
    checkpointWake_.wait(lock, [&] { return checkpointStopping_ || checkpointWanted_; });
    if (checkpointStopping_) break;
    checkpointWanted_ = false;
    lock.unlock();
    if (db == nullptr) {
      // The copy into the database file is synced as the writer's commits are.
      if (sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
          sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        db = nullptr;
      }
    }
    // Passive: it gives up on what a reader or the writer still holds; the next commit asks again.
    if (db != nullptr) {
      sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    lock.lock();
  }
  lock.unlock();
  sqlite3_close(db);
}

}  // namespace vexora::collector
