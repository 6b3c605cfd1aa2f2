#include <sqlite3.h>

#include <ctime>
#include <string>
#include <system_error>

#include "platform/Clock.hpp"
#include "platform/Console.hpp"
#include "platform/Platform.hpp"
#include "platform/PersistentStore.hpp"
#include "platform/linux/SqlitePersistentStore.hpp"

namespace vexora::platform {

namespace fs = std::filesystem;

namespace {

const char* const kCompanions[] = {"-wal", "-shm", "-journal"};

std::string utcStamp(WallTime when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
  return text;
}

fs::path withSuffix(const fs::path& path, const std::string& suffix) {
  return fs::path(path.string() + suffix);
}

// Renames the file and its journal companions to <file>.damaged-<UTC time>[-n]; nothing is deleted.
// Returns the new name, or an empty path when the file could not be moved.
fs::path moveAside(const fs::path& url, std::error_code& ec) {
  const std::string base = url.string() + ".damaged-" + utcStamp(Platform::clock().now());
  fs::path aside = base;
  for (int n = 2; fs::exists(aside, ec) || fs::exists(withSuffix(aside, "-wal"), ec); ++n) {
    aside = base + "-" + std::to_string(n);
  }
  fs::rename(url, aside, ec);
  if (ec) return {};
  // A journal left behind would be replayed into the new file, so it goes with the old one.
  for (const char* suffix : kCompanions) {
    const fs::path companion = withSuffix(url, suffix);
    std::error_code missing;
    if (!fs::exists(companion, missing)) continue;
    fs::rename(companion, withSuffix(aside, suffix), ec);
    if (ec) return {};
  }
  return aside;
}

StoreError openError(int rc, const std::string& message, const fs::path& url) {
  return StoreError{rc, message,
                    {{"SQLiteErrorCode", std::to_string(rc)},
                     {"SQLiteErrorName", sqlite3_errstr(rc)},
                     {"operation", "open"},
                     {"path", url.string()}}};
}

}  // namespace

std::unique_ptr<PersistentStore> PersistentStore::open(const fs::path& url,
                                                       std::shared_ptr<const ManagedObjectModel> model,
                                                       StoreError& error) {
  sqlite3* db = nullptr;
  std::string message;
  int rc = SqlitePersistentStore::openFile(url, *model, db, message);
  if (rc != SQLITE_OK && SqlitePersistentStore::isDamage(rc)) {
    std::error_code ec;
    const fs::path aside = moveAside(url, ec);
    if (aside.empty()) {
      error = openError(rc, message + "; the damaged file could not be moved aside: " + ec.message(), url);
      return nullptr;
    }
    Platform::console().printLine("vexora: the object store " + url.string() + " is damaged (" + message +
                                  "); moved it aside to " + aside.string() + " and started an empty store");
    rc = SqlitePersistentStore::openFile(url, *model, db, message);
  }
  if (rc != SQLITE_OK) {
    error = openError(rc, message, url);
    return nullptr;
  }
  return std::make_unique<SqlitePersistentStore>(db, std::move(model));
}

}  // namespace vexora::platform
