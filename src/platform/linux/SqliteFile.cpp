#include "platform/linux/SqliteFile.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <system_error>

namespace vexora::platform {

int SqliteFile::openPrivate(const std::filesystem::path& path, int threading, sqlite3*& db) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
  return sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | threading, nullptr);
}

int SqliteFile::waitWhenBusy(sqlite3* db) { return sqlite3_busy_timeout(db, 5000); }

int SqliteFile::writeAhead(sqlite3* db) {
  int rc = waitWhenBusy(db);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  return rc;
}

}  // namespace vexora::platform
