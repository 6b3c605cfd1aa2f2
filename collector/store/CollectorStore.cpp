/*
 * Keeps the collector's SQLite data behind two connections: a read-write one whose work is handed
 * to a CollectorCommitQueue, and a read-only one used under readMutex_. Each public write method
 * wraps its statements in a lambda passed to write(), and the queue runs that lambda on the writer
 * connection; reads lock readMutex_ and query reader_ directly. storeBatch also takes a
 * per-installation slot in busy_, guarded by busyMutex_ and busyFreed_, and feeds a
 * CollectorBatchWriter one part per write() call until the batch reports whole. dump() reads every
 * table in one read transaction and turns the rows into JSON through a table of column kinds.
 */
#include "store/CollectorStore.hpp"

#include <sqlite3.h>

#include <chrono>
#include <vector>

#include "store/CollectorBatchWriter.hpp"
#include "store/CollectorCommitQueue.hpp"
#include "store/CollectorRandom.hpp"
#include "store/SqliteStatement.hpp"

namespace vexora::collector {
namespace {

using nlohmann::json;

// Every statement uses IF NOT EXISTS, so running the whole text on each read-write open leaves an
// existing file's tables and data as they are. An installation is unique per (app_key, device_id),
// and its user_id is unique across all apps. Events and sessions are unique per (installation_id,
// identity), so a second row with the same identity for one installation is rejected.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS apps(
  app_key TEXT PRIMARY KEY, name TEXT NOT NULL, created_at INTEGER NOT NULL,
  custom_one TEXT NOT NULL DEFAULT '', custom_two TEXT NOT NULL DEFAULT '',
  custom_three TEXT NOT NULL DEFAULT '', custom_four TEXT NOT NULL DEFAULT '',
  custom_five TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS installations(
  id INTEGER PRIMARY KEY, app_key TEXT NOT NULL REFERENCES apps(app_key),
  device_id TEXT NOT NULL, user_id TEXT NOT NULL UNIQUE,
  sdk_version TEXT NOT NULL, app_version TEXT NOT NULL, registration TEXT NOT NULL,
  registered_at INTEGER NOT NULL, last_seen_at INTEGER NOT NULL,
  UNIQUE(app_key, device_id));
CREATE TABLE IF NOT EXISTS tokens(
  installation_id INTEGER PRIMARY KEY REFERENCES installations(id),
  token TEXT NOT NULL, updated_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS batches(
  id INTEGER PRIMARY KEY, installation_id INTEGER NOT NULL REFERENCES installations(id),
  identity TEXT NOT NULL, received_at INTEGER NOT NULL, context TEXT NOT NULL,
  UNIQUE(installation_id, identity));
CREATE TABLE IF NOT EXISTS events(
  id INTEGER PRIMARY KEY, installation_id INTEGER NOT NULL REFERENCES installations(id),
  identity TEXT NOT NULL, batch_id INTEGER NOT NULL REFERENCES batches(id),
  name TEXT NOT NULL, date TEXT NOT NULL, time TEXT NOT NULL, duration TEXT NOT NULL,
  count INTEGER NOT NULL, params TEXT NOT NULL,
  UNIQUE(installation_id, identity));
CREATE TABLE IF NOT EXISTS sessions(
  id INTEGER PRIMARY KEY, installation_id INTEGER NOT NULL REFERENCES installations(id),
  identity TEXT NOT NULL, batch_id INTEGER NOT NULL REFERENCES batches(id),
  date TEXT NOT NULL, time TEXT NOT NULL, duration TEXT NOT NULL,
  UNIQUE(installation_id, identity));
CREATE TABLE IF NOT EXISTS flows(
  id INTEGER PRIMARY KEY, installation_id INTEGER NOT NULL REFERENCES installations(id),
  batch_id INTEGER NOT NULL REFERENCES batches(id), step TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS batch_records(
  batch_id INTEGER NOT NULL REFERENCES batches(id), kind TEXT NOT NULL,
  record_id INTEGER NOT NULL, PRIMARY KEY(batch_id, kind, record_id));
CREATE TABLE IF NOT EXISTS open_batches(
  batch_id INTEGER PRIMARY KEY REFERENCES batches(id), anchor INTEGER NOT NULL,
  records_done INTEGER NOT NULL, steps_done INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS batch_records_by_record ON batch_records(kind, record_id);
CREATE INDEX IF NOT EXISTS flows_by_batch ON flows(batch_id);
)sql";

// Wall-clock milliseconds since the Unix epoch, the unit of the created_at, registered_at,
// last_seen_at and updated_at values written in this file.
std::int64_t nowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

json parsedOrText(const std::string& text) {
  // Parsing is told not to throw: invalid JSON gives a discarded value, and then the raw text
  // comes back as a JSON string. So a stored text never makes dump() fail. For example, '{"a":1}'
  // gives an object and 'abc' gives the string "abc".
  json value = json::parse(text, nullptr, false);
  return value.is_discarded() ? json(text) : value;
}

sqlite3* openDatabase(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  // No lock of SQLite's own: the writer connection is only used by one thread at a time (the
  // commit queue's while it lives) and the reader only under the store's read lock. The lock
  // taken at every call was a tenth of the writer's time.
  if (sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 leaves db null only when it could not allocate the handle; otherwise the
    // handle carries the error text and still has to be closed.
    std::string message = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw SqliteError("cannot open " + path + ": " + message);
  }
  // Both connections wait up to the queue's busy time for a lock the other holds, instead of
  // failing at once with SQLITE_BUSY.
  sqlite3_busy_timeout(db, CollectorCommitQueue::kBusyMillis);
  return db;
}

// The installation of the app on the device, made when missing: its id and user id. With a
// registration, the installation's versions and registration are brought up to date.
std::pair<std::int64_t, std::string> ensureInstallation(sqlite3* db, std::string_view appKey,
                                                        std::string_view deviceId,
                                                        std::string_view sdkVersion,
                                                        std::string_view appVersion,
                                                        const std::string* registration) {
  // One timestamp serves as both registered_at and last_seen_at of a new row, and as last_seen_at
  // on an update.
  const std::int64_t now = nowMillis();
  SqliteStatement find(db,
                       "SELECT id, user_id FROM installations WHERE app_key = ? AND device_id = ?");
  // The lookup must be reset before another statement runs on the same connection, so it is reset
  // on both the found and the not-found path.
  if (find.bind(1, appKey).bind(2, deviceId).step()) {
    std::pair<std::int64_t, std::string> found{find.integer(0), find.text(1)};
    find.reset();
    // Only registerInstallation passes a registration. storeToken passes null, so storing a token
    // never changes the recorded versions or last_seen_at.
    if (registration != nullptr) {
      SqliteStatement(
          db,
          "UPDATE installations SET sdk_version = ?, app_version = ?, registration = ?, "
          "last_seen_at = ? WHERE id = ?")
          .bind(1, sdkVersion)
          .bind(2, appVersion)
          .bind(3, *registration)
          .bind(4, now)
          .bind(5, found.first)
          .run();
    }
    return found;
  }
  find.reset();
  // A new random user id; the UNIQUE constraint on user_id makes a repeated id fail the insert
  // with SqliteError instead of being shared by two installations.
  const std::string userId = CollectorRandom::userId();
  // Without a registration, the NOT NULL registration column gets the text of an empty JSON
  // object.
  SqliteStatement(db,
                  "INSERT INTO installations(app_key, device_id, user_id, sdk_version, "
                  "app_version, registration, registered_at, last_seen_at) "
                  "VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
      .bind(1, appKey)
      .bind(2, deviceId)
      .bind(3, userId)
      .bind(4, sdkVersion)
      .bind(5, appVersion)
      .bind(6, registration != nullptr ? std::string_view(*registration) : "{}")
      .bind(7, now)
      .bind(8, now)
      .run();
  // The id of the row just inserted, read on the same connection before any other insert.
  return {sqlite3_last_insert_rowid(db), userId};
}

}  // namespace

CollectorStore::CollectorStore(const std::string& path, Mode mode)
    : CollectorStore(path, mode, Options()) {}

CollectorStore::CollectorStore(const std::string& path, Mode mode, Options options)
    : options_(std::move(options)) {
  // In read-only mode writer_ stays null and no queue is made, so every write method throws in
  // write().
  if (mode == Mode::readWrite) {
    writer_ = openDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    try {
      sqliteExecute(writer_, "PRAGMA foreign_keys = ON");
      // WAL lets the reader connection read the last committed state while the writer writes.
      sqliteExecute(writer_, "PRAGMA journal_mode = WAL");
      // A batch is confirmed only after its commit: in WAL mode only FULL syncs the log at every
      // commit, so a confirmed batch survives a power loss. Group commit pays that once per group.
      sqliteExecute(writer_, "PRAGMA synchronous = FULL");
      // A negative cache_size is counted in KiB: 16384 KiB, or 16 MiB of page cache for the
      // writer.
      sqliteExecute(writer_, "PRAGMA cache_size = -16384");
      // The log is cut back to this once it has been checkpointed, rather than kept at the
      // largest size it ever reached.
      sqliteExecute(
          writer_,
          ("PRAGMA journal_size_limit = " + std::to_string(options_.walLimitBytes)).c_str());
      // The schema runs after foreign_keys is on, on the connection that will do all writes.
      sqliteExecute(writer_, kSchema);
    } catch (...) {
      sqlite3_close(writer_);
      throw;
    }
  }
  try {
    // In read-write mode the file already exists by now; in read-only mode a missing file makes
    // this open throw.
    reader_ = openDatabase(path, SQLITE_OPEN_READONLY);
  } catch (...) {
    // sqlite3_close on a null handle does nothing, so this also serves read-only mode, where
    // writer_ is null.
    sqlite3_close(writer_);
    throw;
  }
  // The queue exists only in read-write mode; write() relies on its absence to refuse writes.
  if (writer_ != nullptr) {
    queue_ = std::make_unique<CollectorCommitQueue>(writer_, options_.maxGroupBatches,
                                                    options_.walLimitBytes);
  }
}

CollectorStore::~CollectorStore() {
  // The queue is reset before writer_ is closed, since the queue was built on that connection.
  queue_.reset();  // the writes still queued finish first
  sqlite3_close(reader_);
  sqlite3_close(writer_);
}

void CollectorStore::write(const std::function<void(sqlite3*)>& work) {
  // Every write method reaches the database only through this call, so in read-only mode each one
  // throws before running a statement.
  if (!queue_) throw SqliteError("the database is open read-only");
  queue_->run(work);
}

namespace {

// Column names come from the fixed list, never from input; the texts are bound.
void applyMisc(sqlite3* db, std::string_view appKey, const MiscChanges& misc) {
  // One UPDATE for each entry that holds a text; an empty optional keeps the stored text. For
  // example, {nullopt, "x", nullopt, nullopt, nullopt} runs a single UPDATE of the second misc
  // column. An unknown app key updates no row and raises no error.
  for (std::size_t i = 0; i < kMiscNames.size(); ++i) {
    if (!misc[i]) continue;
    SqliteStatement(
        db, std::string("UPDATE apps SET ").append(kMiscNames[i]).append(" = ? WHERE app_key = ?"))
        .bind(1, *misc[i])
        .bind(2, appKey)
        .run();
  }
}

}  // namespace

std::string CollectorStore::addApp(std::string_view name, const MiscChanges& misc) {
  // The key is drawn before the write so it can be returned. A key that already exists fails the
  // PRIMARY KEY insert.
  const std::string key = CollectorRandom::appKey();
  write([&](sqlite3* db) {
    SqliteStatement(db, "INSERT INTO apps(app_key, name, created_at) VALUES(?, ?, ?)")
        .bind(1, key)
        .bind(2, name)
        .bind(3, nowMillis())
        .run();
    // The misc texts are set in the same work as the insert, and after it, because the UPDATEs
    // need the row. Misc columns left unset keep the default ''.
    applyMisc(db, key, misc);
  });
  return key;
}

bool CollectorStore::setMisc(std::string_view appKey, const MiscChanges& misc) {
  bool known = false;
  write([&](sqlite3* db) {
    // The check and the updates run in one work item, so an unknown app is reported as false
    // without any UPDATE being run.
    SqliteStatement find(db, "SELECT 1 FROM apps WHERE app_key = ?");
    known = find.bind(1, appKey).step();
    find.reset();
    if (known) applyMisc(db, appKey, misc);
  });
  return known;
}

std::optional<CollectorApp> CollectorStore::findApp(std::string_view appKey) {
  // reader_ is opened without SQLite's own mutex and is shared, so each read holds readMutex_ for
  // as long as it uses the connection.
  std::lock_guard lock(readMutex_);
  SqliteStatement find(reader_,
                       "SELECT app_key, name, custom_one, custom_two, custom_three, custom_four, "
                       "custom_five FROM apps WHERE app_key = ?");
  if (!find.bind(1, appKey).step()) return std::nullopt;
  CollectorApp app{find.text(0), find.text(1), {}};
  // The misc columns follow key and name in the SELECT, so misc[i] is column i + 2.
  for (std::size_t i = 0; i < app.misc.size(); ++i)
    app.misc[i] = find.text(static_cast<int>(i) + 2);
  return app;
}

std::string CollectorStore::registerInstallation(std::string_view appKey, std::string_view deviceId,
                                                 std::string_view sdkVersion,
                                                 std::string_view appVersion,
                                                 std::string_view registration) {
  // A copy is kept because ensureInstallation takes a string pointer. A non-null pointer is what
  // marks the call as a registration that updates the stored versions.
  const std::string context(registration);
  std::string userId;
  write([&](sqlite3* db) {
    userId = ensureInstallation(db, appKey, deviceId, sdkVersion, appVersion, &context).second;
  });
  return userId;
}

std::optional<std::int64_t> CollectorStore::findInstallation(std::string_view appKey,
                                                             std::string_view userId,
                                                             std::string_view deviceId) {
  std::lock_guard lock(readMutex_);
  SqliteStatement find(reader_,
                       "SELECT id FROM installations WHERE app_key = ? AND user_id = ? AND "
                       "device_id = ?");
  // All three values must match one row; a user id that belongs to another device or app gives
  // nullopt.
  if (!find.bind(1, appKey).bind(2, userId).bind(3, deviceId).step()) return std::nullopt;
  return find.integer(0);
}

void CollectorStore::storeBatch(std::int64_t installation, CollectorBatch& batch) {
  // One installation's batches go in turn: a batch stored in parts must not see another of the
  // same installation stored half.
  {
    std::unique_lock lock(busyMutex_);
    // Waits while another storeBatch for the same installation is running. Batches of other
    // installations are not held up.
    busyFreed_.wait(lock, [&] { return busy_.count(installation) == 0; });
    busy_.insert(installation);
  }
  // Frees the installation's slot even when a part throws. It notifies all waiters because threads
  // waiting for different installations share the one condition variable.
  struct Free {
    CollectorStore& store;
    std::int64_t installation;
    ~Free() {
      {
        std::lock_guard lock(store.busyMutex_);
        store.busy_.erase(installation);
      }
      store.busyFreed_.notify_all();
    }
  } free{*this, installation};

  // A part a transaction, so that the other writes wait for one part at most, never for a
  // whole backlog.
  CollectorBatchWriter writer(batch, installation, nowMillis(), options_.partRecords);
  bool whole = false;
  // Each part is its own write(). If part n fails, parts 0 to n-1 stay committed and the exception
  // leaves the loop.
  for (std::size_t part = 0; !whole; ++part) {
    // The test hook runs only between parts, never before the first part.
    if (part > 0 && options_.betweenParts) options_.betweenParts();
    // writeNext returns true once the last part has been written, which ends the loop.
    write([&](sqlite3* db) { whole = writer.writeNext(db); });
  }
}

bool CollectorStore::storeToken(std::string_view appKey, std::string_view deviceId,
                                std::string_view userId, std::string_view sdkVersion,
                                std::string_view appVersion, std::string_view token) {
  bool stored = false;
  write([&](sqlite3* db) {
    SqliteStatement find(
        db, "SELECT id, user_id FROM installations WHERE app_key = ? AND device_id = ?");
    // Worked cases: an unknown device with a non-empty user id has heldUserId '', so nothing is
    // stored and false is returned. A known device with an empty user id uses the stored
    // installation.
    const bool known = find.bind(1, appKey).bind(2, deviceId).step();
    std::int64_t installation = known ? find.integer(0) : 0;
    const std::string heldUserId = known ? find.text(1) : std::string();
    find.reset();
    // A user id the collector never gave this device names no installation.
    if (!userId.empty() && userId != heldUserId) return;
    // Only an empty user id gets here for an unknown device. The installation is then made without
    // a registration.
    if (!known) {
      installation =
          ensureInstallation(db, appKey, deviceId, sdkVersion, appVersion, nullptr).first;
    }
    // An upsert keyed on installation_id: each installation keeps one token, and each call
    // replaces it along with its time.
    SqliteStatement(db,
                    "INSERT INTO tokens(installation_id, token, updated_at) VALUES(?, ?, ?) "
                    "ON CONFLICT(installation_id) DO UPDATE SET token = excluded.token, "
                    "updated_at = excluded.updated_at")
        .bind(1, installation)
        .bind(2, token)
        .bind(3, nowMillis())
        .run();
    stored = true;
  });
  return stored;
}

namespace {

// How one member of a dumped row reads: a text, a number, a text that holds JSON, or the app's
// misc texts, which take one column each. A NULL column reads as null whatever its kind.
enum class Column { text, integer, jsonText, misc };

struct DumpColumn {
  const char* member;
  Column kind;
};

// One list of the dump: its member, its query, and the row's members in the query's column order.
struct DumpList {
  const char* member;
  const char* sql;
  std::vector<DumpColumn> columns;
};

// A running index takes the columns from left to right: a misc member uses as many columns as
// kMiscNames has names, and every other member uses one. So each list's columns must follow its
// SELECT's order.
json rowsOf(sqlite3* db, const DumpList& list) {
  json rows = json::array();
  SqliteStatement query(db, list.sql);
  while (query.step()) {
    json row = json::object();
    int column = 0;
    for (const DumpColumn& field : list.columns) {
      json& value = row[field.member];
      // The misc columns are read as text without a NULL check; the schema declares them NOT NULL
      // with default ''.
      if (field.kind == Column::misc) {
        value = json::object();
        for (std::string_view name : kMiscNames) value[name] = query.text(column++);
      } else if (query.isNull(column)) {
        value = nullptr;
        ++column;
      } else if (field.kind == Column::integer) {
        value = query.integer(column++);
      } else if (field.kind == Column::jsonText) {
        value = parsedOrText(query.text(column++));
      } else {
        value = query.text(column++);
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

json CollectorStore::dump() {
  using enum Column;
  // Every query has an ORDER BY, so two dumps of the same data list rows in the same order.
  const DumpList lists[] = {
      {"apps",
       "SELECT app_key, name, created_at, custom_one, custom_two, custom_three, custom_four, "
       "custom_five FROM apps ORDER BY created_at, app_key",
       {{"appKey", text}, {"name", text}, {"createdAt", integer}, {"misc", misc}}},
      {"installations",
       "SELECT i.app_key, i.user_id, i.device_id, i.sdk_version, i.app_version, "
       "i.registered_at, i.last_seen_at, i.registration, t.token, t.updated_at "
       "FROM installations i LEFT JOIN tokens t ON t.installation_id = i.id ORDER BY i.id",
       {{"appKey", text},
        {"userId", text},
        {"deviceId", text},
        {"sdkVersion", text},
        {"appVersion", text},
        {"registeredAt", integer},
        {"lastSeenAt", integer},
        {"registration", jsonText},
        {"token", text},
        {"tokenUpdatedAt", integer}}},
      {"batches",
       "SELECT b.id, i.user_id, b.received_at, b.context FROM batches b "
       "JOIN installations i ON i.id = b.installation_id ORDER BY b.id",
       {{"id", integer}, {"userId", text}, {"receivedAt", integer}, {"context", jsonText}}},
      {"events",
       "SELECT e.batch_id, i.user_id, e.name, e.date, e.time, e.duration, e.count, e.params "
       "FROM events e JOIN installations i ON i.id = e.installation_id ORDER BY e.id",
       {{"batch", integer},
        {"userId", text},
        {"name", text},
        {"date", text},
        {"time", text},
        {"duration", text},
        {"count", integer},
        {"params", jsonText}}},
      {"sessions",
       "SELECT s.batch_id, i.user_id, s.date, s.time, s.duration FROM sessions s "
       "JOIN installations i ON i.id = s.installation_id ORDER BY s.id",
       {{"batch", integer}, {"userId", text}, {"date", text}, {"time", text}, {"duration", text}}},
      {"flows",
       "SELECT f.batch_id, i.user_id, f.step FROM flows f "
       "JOIN installations i ON i.id = f.installation_id ORDER BY f.id",
       {{"batch", integer}, {"userId", text}, {"step", text}}}};

  // The lock is held across the whole transaction, because reader_ is shared with the other reads.
  std::lock_guard lock(readMutex_);
  // One read transaction: every list is of the same moment.
  sqliteExecute(reader_, "BEGIN");
  // COMMIT runs on every exit, including when rowsOf throws, so reader_ is never left inside an
  // open read transaction. Its result is ignored.
  struct End {
    sqlite3* db;
    ~End() { sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); }
  } end{reader_};
  json out = json::object();
  // Members are filled in the order of lists.
  for (const DumpList& list : lists) out[list.member] = rowsOf(reader_, list);
  return out;
}

}  // namespace vexora::collector
