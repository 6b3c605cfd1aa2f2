/*
 * Opens the SQLite-backed object store for a model at a path. When the first open reports damage,
 * the file is moved aside, the move is logged to the console, and the open is tried once more on
 * the now empty path. A second failure of any kind is returned as an error and is not retried. The
 * caller's store is set only on success.
 */
#include <sqlite3.h>

#include <string>
#include <system_error>

#include "platform/Console.hpp"
#include "platform/PersistentStore.hpp"
#include "platform/Platform.hpp"
#include "platform/linux/DamagedSqliteFile.hpp"
#include "platform/linux/SqlitePersistentStore.hpp"

namespace vexora::platform {

namespace fs = std::filesystem;

namespace {

// openFile has already closed the failed connection, so errorOf describes the code alone; that
// description is then replaced by openFile's message, and the path is added.
StoreError openError(int rc, const std::string& message, const fs::path& url) {
  StoreError error = SqlitePersistentStore::errorOf(nullptr, rc, "open");
  error.localizedDescription = message;
  error.userInfo["path"] = url.string();
  return error;
}

}  // namespace

std::optional<StoreError> PersistentStore::open(const fs::path& url,
                                                std::shared_ptr<const ManagedObjectModel> model,
                                                std::unique_ptr<PersistentStore>& store) {
  store.reset();
  sqlite3* db = nullptr;
  std::string message;
  int rc = SqlitePersistentStore::openFile(url, *model, db, message);
  if (DamagedSqliteFile::isDamage(rc)) {
    std::error_code ec;
    const fs::path aside = DamagedSqliteFile::moveAside(url, ec);
    if (aside.empty()) {
      return openError(rc, message + "; the damaged file could not be moved aside: " + ec.message(),
                       url);
    }
    Platform::console().printLine("vexora: the object store " + url.string() + " is damaged (" +
                                  message + "); moved it aside to " + aside.string() +
                                  " and started an empty store");
    rc = SqlitePersistentStore::openFile(url, *model, db, message);
  }
  if (rc != SQLITE_OK) return openError(rc, message, url);
  store = std::make_unique<SqlitePersistentStore>(db, std::move(model));
  return std::nullopt;
}

}  // namespace vexora::platform
