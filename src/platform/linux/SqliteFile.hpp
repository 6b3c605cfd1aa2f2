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
  // sync: a write costs an append, not an fsync, and survives the process being killed.
  // Returns the first failing result code.
  static int writeAhead(sqlite3* db);
};

}  // namespace vexora::platform
