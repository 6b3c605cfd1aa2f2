#pragma once
#include <filesystem>

struct sqlite3;

namespace vexora::platform {

// How the library opens its SQLite files.
class SqliteFile {
 public:
  // Opens, creating it and its folder when absent, a file kept to its owner (mode 0600).
  // `threading` is SQLITE_OPEN_FULLMUTEX or SQLITE_OPEN_NOMUTEX. `db` is set even on failure
  // (it then carries the error message) and is the caller's to close.
  static int openPrivate(const std::filesystem::path& path, int threading, sqlite3*& db);
  // Makes the connection wait up to 5 s for another connection or process holding the file.
  static int waitWhenBusy(sqlite3* db);
  // Waits (as above) for another process of the same application, and writes ahead with NORMAL
  // sync: a write costs an append, not an fsync, and survives the process being killed. The log
  // is checkpointed every kCheckpointPages pages and cut back to kLogBytes after, so it never
  // takes the room that the records need. Returns the first failing result code.
  static int writeAhead(sqlite3* db);

  // Whether the connection's last failure was a write refused for room (a full disk, a file
  // size limit). Read it before anything else runs on the connection.
  static bool lacksRoom(sqlite3* db);
  // Copies what the log holds into the file without waiting for anyone; the log's room is
  // reused from its start by the next write.
  static void checkpoint(sqlite3* db);
  // Copies the whole log into the file, waiting (as above) for readers, and empties it, giving
  // its room back. For a write that failed for room, before trying it once more.
  static void makeRoom(sqlite3* db);
  // Runs `attempt(bool& lackedRoom)`, which returns something true on failure and tells whether
  // it failed for room; then once more after makeRoom() when it did. A log grown into the last
  // free room refuses every write until it is emptied. Returns the last attempt's outcome.
  template <class Attempt>
  static auto retriedForRoom(sqlite3* db, Attempt&& attempt) {
    bool lackedRoom = false;
    auto failure = attempt(lackedRoom);
    if (failure && lackedRoom) {
      makeRoom(db);
      lackedRoom = false;
      failure = attempt(lackedRoom);
    }
    return failure;
  }

  static constexpr int kCheckpointPages = 256;
  static constexpr long kLogBytes = 1024 * 1024;
};

}  // namespace vexora::platform
