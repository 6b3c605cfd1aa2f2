/*
 * Keeps settings as JSON values in a map guarded by a shared mutex and writes them through to an
 * SQLite key/value table. Construction opens the file, loads each row and prepares the upsert and
 * delete statements. On a failure it logs and keeps settings in memory only; on damage it moves
 * the file aside, opens a fresh one and rewrites what was loaded. Reads take a shared lock and
 * never touch the file, while setValue and removeObject change the map first and then write.
 */
#include "platform/linux/SqliteUserDefaults.hpp"

#include <sqlite3.h>

#include <mutex>
#include <system_error>

#include "platform/Console.hpp"
#include "platform/Platform.hpp"
#include "platform/linux/DamagedSqliteFile.hpp"
#include "platform/linux/SqliteFile.hpp"

namespace vexora::platform {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

void say(const std::string& line) { Platform::console().printLine("vexora: " + line); }

// Invalid UTF-8 in a text is stored with replacement characters rather than refused.
std::string toText(const json& value) {
  // Compact, on one line, with non-ASCII characters kept as UTF-8 rather than escaped.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Settings hold the app key and push token: a folder made for them is its owner's alone. An
// existing one is the owner's business.
void prepareFolder(const fs::path& path) {
  std::error_code ec;
  // create_directories answers true only when it made a folder, so only such a folder is narrowed
  // to its owner; errors stay in `ec` and are ignored.
  if (path.has_parent_path() && fs::create_directories(path.parent_path(), ec)) {
    fs::permissions(path.parent_path(), fs::perms::owner_all, fs::perm_options::replace, ec);
  }
}

}  // namespace

SqliteUserDefaults::SqliteUserDefaults(fs::path path) : path_(std::move(path)) { open(); }

SqliteUserDefaults::~SqliteUserDefaults() { closeDatabase(); }

void SqliteUserDefaults::open() {
  Values loaded;
  // `loaded` keeps whatever rows were read before a failure, even partway through.
  const int rc = tryOpen(loaded);
  if (rc == SQLITE_OK) {
    values_ = std::move(loaded);
    return;
  }
  const std::string why = lastError();
  // Drops the statements and the handle, so nothing from the failed attempt stays open before
  // falling back, moving or retrying.
  closeDatabase();
  if (!DamagedSqliteFile::isDamage(rc)) {
    say("can't open the settings file " + path_.string() + " (" + why +
        "); settings are kept in memory only");
    values_ = std::move(loaded);
    return;
  }
  std::error_code ec;
  const fs::path aside = DamagedSqliteFile::moveAside(path_, ec);
  // An empty path means the file stayed where it was.
  if (aside.empty()) {
    say("the settings file " + path_.string() + " is damaged (" + why +
        ") and can't be moved aside; settings are kept in memory only");
    values_ = std::move(loaded);
    return;
  }
  say("the settings file " + path_.string() + " is damaged (" + why + "); moved it to " +
      aside.string() + " and started a new one");
  Values fresh;
  if (tryOpen(fresh) != SQLITE_OK) {
    say("can't create a new settings file " + path_.string() + " (" + lastError() +
        "); settings are kept in memory only");
    closeDatabase();
    values_ = std::move(loaded);
    return;
  }
  // Whatever could be read before the damage showed carries over to the new file.
  values_ = std::move(loaded);
  // Each carried-over value goes through the upsert; a failing write only logs and leaves the
  // value in memory.
  for (const auto& [key, value] : values_) {
    const std::string text = toText(value);
    write(upsert_, key, &text);
  }
}

int SqliteUserDefaults::tryOpen(Values& loaded) {
  prepareFolder(path_);
  // The connection isn't serialized by SQLite; after construction every file write runs under the
  // exclusive lock of mutex_.
  int rc = SqliteFile::openPrivate(path_, SQLITE_OPEN_NOMUTEX, db_);
  if (rc != SQLITE_OK) return rc;
  // Extended codes are on, so the codes tested below carry their finer variants.
  sqlite3_extended_result_codes(db_, 1);
  // Only damage stops here: without write-ahead the settings still work.
  rc = SqliteFile::writeAhead(db_);
  if (DamagedSqliteFile::isDamage(rc)) return rc;
  rc = sqliteExecute(db_, "CREATE TABLE IF NOT EXISTS defaults(key TEXT PRIMARY KEY, value TEXT)");
  if (rc != SQLITE_OK) return rc;
  rc = loadInto(loaded);
  if (rc != SQLITE_OK) return rc;
  // Prepared after loading, so a failure here still leaves `loaded` filled for the memory-only
  // fallback.
  upsert_ = SqliteStatement(db_,
                            "INSERT INTO defaults(key, value) VALUES(?1, ?2) "
                            "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (upsert_.prepared() != SQLITE_OK) return upsert_.prepared();
  delete_ = SqliteStatement(db_, "DELETE FROM defaults WHERE key = ?1");
  return delete_.prepared();
}

int SqliteUserDefaults::loadInto(Values& loaded) {
  SqliteStatement select(db_, "SELECT key, value FROM defaults");
  int rc = SQLITE_OK;
  while ((rc = select.step()) == SQLITE_ROW) {
    // A NULL key can't become a map key, so that row is skipped.
    if (select.isNull(0)) continue;
    std::string key = select.text(0);
    const std::string_view v = select.textView(1);
    // Parsing without exceptions yields `discarded` for bad JSON, and a NULL value is mapped to
    // the same, so both take one path.
    json value = select.isNull(1) ? json(json::value_t::discarded)
                                  : json::parse(v.begin(), v.end(), nullptr, false);
    if (value.is_discarded()) {
      // Left as it is in the file; a later write of the key replaces it.
      say("the setting \"" + key + "\" in " + path_.string() + " is not JSON; ignoring it");
      continue;
    }
    loaded.insert_or_assign(std::move(key), std::move(value));
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void SqliteUserDefaults::closeDatabase() {
  upsert_ = SqliteStatement();
  delete_ = SqliteStatement();
  // The statements on this connection were finalized just above.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool SqliteUserDefaults::write(SqliteStatement& statement, std::string_view key,
                               const std::string* text) {
  if (statement.prepared() != SQLITE_OK) return false;
  // The lambda answers true on failure and sets `lackedRoom` when the failure was for want of
  // room, which decides whether another attempt is made.
  const bool failed = SqliteFile::retriedForRoom(db_, [&](bool& lackedRoom) {
    // Bound again on each attempt, because the reset in the previous attempt cleared the bindings.
    statement.bind(1, key);
    if (text) statement.bind(2, *text);
    const int rc = statement.step();
    lackedRoom = rc != SQLITE_DONE && SqliteFile::lacksRoom(db_);
    statement.reset();
    return rc != SQLITE_DONE;
  });
  if (!failed) return true;
  say("can't save the setting \"" + std::string(key) + "\" to " + path_.string() + " (" +
      lastError() + "); it is kept in memory only");
  return false;
}

std::string SqliteUserDefaults::lastError() const {
  return db_ ? sqlite3_errmsg(db_) : std::string("out of memory");
}

bool SqliteUserDefaults::isPersistent() const {
  std::shared_lock lock(mutex_);
  return db_ != nullptr;
}

std::optional<json> SqliteUserDefaults::value(std::string_view key) const {
  std::shared_lock lock(mutex_);
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void SqliteUserDefaults::setValue(std::string_view key, const json& value) {
  const std::string text = toText(value);
  // What a reopened store would read back, so memory and file agree.
  json stored = json::parse(text, nullptr, false);
  std::unique_lock lock(mutex_);
  values_.insert_or_assign(std::string(key), std::move(stored));
  // Writing under the same lock keeps map changes and file writes in one order across threads.
  write(upsert_, key, &text);
}

void SqliteUserDefaults::removeObject(std::string_view key) {
  std::unique_lock lock(mutex_);
  const auto it = values_.find(key);
  if (it != values_.end()) values_.erase(it);
  // The delete runs even for a key not in memory, so a file row skipped as non-JSON is removed
  // too.
  write(delete_, key, nullptr);
}

}  // namespace vexora::platform
