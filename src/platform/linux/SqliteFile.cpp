#include "platform/linux/SqliteFile.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <string>
#include <system_error>

namespace vexora::platform {

int SqliteFile::openPrivate(const std::filesystem::path& path, int threading, sqlite3*& db) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
  return sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | threading,
                         nullptr);
}

int SqliteFile::waitWhenBusy(sqlite3* db) { return sqlite3_busy_timeout(db, 5000); }

int SqliteFile::writeAhead(sqlite3* db) {
  // Each commit appends at least one page to the log. SQLite's own checkpoint every 1,000 pages
  // would let the log fill a disk with less than 4 MB free, and a full log refuses every write.
  const std::string bound = "PRAGMA journal_size_limit=" + std::to_string(kLogBytes);
  int rc = waitWhenBusy(db);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, bound.c_str(), nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_wal_autocheckpoint(db, kCheckpointPages);
  return rc;
}

bool SqliteFile::lacksRoom(sqlite3* db) {
  const int rc = sqlite3_extended_errcode(db);
  return rc == SQLITE_FULL || rc == SQLITE_IOERR_WRITE;
}

void SqliteFile::checkpoint(sqlite3* db) {
  sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void SqliteFile::makeRoom(sqlite3* db) {
  sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

}  // namespace vexora::platform
