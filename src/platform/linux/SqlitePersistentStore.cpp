/*
 * Keeps a model's records in SQLite tables, one per entity keyed by "_pk", and turns fetches,
 * saves and batch deletes into SQL built from the entity's attributes. Statements are prepared on
 * first use and cached per entity and operation for the connection's lifetime. A save runs its
 * deletes, inserts and updates in one immediate transaction, which is rolled back on failure and
 * tried once more after the log is emptied when the failure was for lack of room. Snapshots read
 * through a separate connection inside one read transaction, and openFile prepares a connection
 * before the store takes it over.
 */
#include "platform/linux/SqlitePersistentStore.hpp"

#include <sqlite3.h>

#include <chrono>
#include <string_view>

#include "platform/linux/SqliteFile.hpp"
#include "platform/linux/SqliteSchema.hpp"
#include "platform/linux/SqliteStatement.hpp"

namespace vexora::platform {

namespace {

using json = nlohmann::json;

// For example, keys 3 and 7 become "[3,7]"; no keys become "[]", which matches no row.
std::string keysAsJson(const std::vector<std::int64_t>& keys) {
  std::string text = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(keys[i]);
  }
  return text + "]";
}

// A restriction to a set of keys is one bound JSON list, so it has no length limit.
std::string whereKeys(bool restricted) {
  return restricted ? " WHERE \"_pk\" IN (SELECT value FROM json_each(?1))" : "";
}

// The key, then the columns named, of the entity's records in key order; a name the entity lacks
// reads as absent.
template <class Names>
std::string selectOf(const EntityDescription& entity, const Names& names, bool restricted) {
  std::string sql = "SELECT \"_pk\"";
  for (const auto& name : names) {
    // Names keep their order, so result column i + 1 holds the i-th name.
    sql += ", " + (entity.attribute(name) ? SqliteSchema::quoted(name) : std::string("NULL"));
  }
  return sql + " FROM " + SqliteSchema::quoted(entity.name) + whereKeys(restricted) +
         " ORDER BY \"_pk\"";
}

// Without keys nothing is bound, matching the unrestricted statement.
int bindKeys(SqliteStatement& s, const std::optional<std::vector<std::int64_t>>& keys) {
  return keys ? s.bind(1, keysAsJson(*keys)) : SQLITE_OK;
}

int bindValue(SqliteStatement& s, int index, const AttributeDescription& attribute,
              const AttributeValue& value) {
  // The text is bound without a copy, so the value must outlive the statement's next reset.
  if (const auto* text = std::get_if<std::string>(&value);
      text && attribute.type == AttributeType::text) {
    return s.bind(index, *text, SqliteStatement::Bytes::keptUntilReset);
  }
  if (const auto* date = std::get_if<WallTime>(&value);
      date && attribute.type == AttributeType::date) {
    // Dates are stored as whole nanoseconds since the epoch in a 64-bit integer, which
    // SqliteRow::date reads back the same way.
    const auto nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(date->time_since_epoch());
    return s.bind(index, static_cast<std::int64_t>(nanos.count()));
  }
  if (const auto* j = std::get_if<json>(&value);
      j && attribute.type == AttributeType::transformable) {
    // Invalid UTF-8 inside is stored with replacement characters rather than refused.
    return s.bind(index, j->dump(-1, ' ', false, json::error_handler_t::replace));
  }
  // A value that is absent, or of a kind that does not match the attribute's type, is stored as
  // NULL.
  return s.bindNull(index);
}

// A cheap check of the whole file, so damage shows at opening rather than halfway through an
// upload.
int quickCheck(sqlite3* db, std::string& message) {
  // The argument 1 stops the check after the first problem it finds.
  SqliteStatement s(db, "PRAGMA quick_check(1)");
  int rc = s.step();
  if (rc == SQLITE_ROW) {
    const std::string text = s.text(0);
    rc = text == "ok" ? SQLITE_OK : SQLITE_CORRUPT;
    if (rc != SQLITE_OK) message = "integrity check failed: " + text;
  }
  // A check that returns no row counts as passed; any other step failure is returned as it is.
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

class SqliteRow final : public StoreRow {
 public:
  explicit SqliteRow(const SqliteStatement& s) : s_(s) {}
  std::int64_t primaryKey() const override { return s_.integer(0); }
  std::optional<std::string_view> text(std::size_t column) const override {
    // Column 0 holds the key, so attribute column n is result column n + 1.
    const int c = static_cast<int>(column) + 1;
    const int kind = s_.type(c);
    // Blobs are refused as text. The view points into the statement and holds only until its next
    // step.
    if (kind == SQLITE_NULL || kind == SQLITE_BLOB) return std::nullopt;
    return s_.textView(c);
  }
  std::optional<WallTime> date(std::size_t column) const override {
    const int c = static_cast<int>(column) + 1;
    if (s_.type(c) != SQLITE_INTEGER) return std::nullopt;
    return WallTime(
        std::chrono::duration_cast<WallTime::duration>(std::chrono::nanoseconds(s_.integer(c))));
  }
  std::optional<std::string_view> archived(std::size_t column) const override {
    const int c = static_cast<int>(column) + 1;
    if (s_.type(c) != SQLITE_TEXT) return std::nullopt;
    return s_.textView(c);
  }

 private:
  const SqliteStatement& s_;
};

// A column value of the attribute's type; a value of another kind (a foreign file, a changed
// model) reads as absent rather than failing the fetch.
AttributeValue readValue(const SqliteRow& row, std::size_t column, AttributeType type) {
  switch (type) {
    case AttributeType::text:
      if (const auto text = row.text(column)) return std::string(*text);
      return {};
    case AttributeType::date:
      if (const auto date = row.date(column)) return *date;
      return {};
    case AttributeType::transformable: {
      const auto text = row.archived(column);
      if (!text) return {};
      // Malformed JSON yields a discarded value instead of throwing, and reads as absent.
      json value = json::parse(*text, nullptr, /*allow_exceptions=*/false);
      if (value.is_discarded()) return {};
      return value;
    }
  }
  return {};
}

// One read transaction on a connection of its own: in write-ahead mode it sees the file as of
// its first read, and neither waits for the store's writes nor holds them up.
class SqliteSnapshot final : public StoreSnapshot {
 public:
  SqliteSnapshot(sqlite3* db, std::shared_ptr<const ManagedObjectModel> model)
      : db_(db), model_(std::move(model)) {}
  ~SqliteSnapshot() override {
    // The read transaction begun by read() is ended before the connection closes.
    if (!sqlite3_get_autocommit(db_)) sqliteExecute(db_, "COMMIT");
    sqlite3_close(db_);
  }
  SqliteSnapshot(const SqliteSnapshot&) = delete;
  SqliteSnapshot& operator=(const SqliteSnapshot&) = delete;

  std::optional<StoreError> read(std::string_view entityName,
                                 const std::vector<std::string_view>& attributes,
                                 const RowHandler& row) override {
    const EntityDescription* entity = model_->entity(entityName);
    if (!entity) {
      return StoreError{0,
                        "The model has no entity named " + std::string(entityName),
                        {{"entity", std::string(entityName)}}};
    }
    int rc = SQLITE_OK;
    // BEGIN runs only on the first read, so later reads stay in the same transaction and see the
    // same state of the file.
    if (sqlite3_get_autocommit(db_)) rc = sqliteExecute(db_, "BEGIN");
    if (rc != SQLITE_OK) return SqlitePersistentStore::errorOf(db_, rc, "snapshot read");
    SqliteStatement s(db_, selectOf(*entity, attributes, /*restricted=*/false));
    const SqliteRow current(s);
    while ((rc = s.step()) == SQLITE_ROW) row(current);
    if (rc != SQLITE_DONE) return SqlitePersistentStore::errorOf(db_, rc, "snapshot read");
    return std::nullopt;
  }

 private:
  sqlite3* db_;
  const std::shared_ptr<const ManagedObjectModel> model_;
};

// Folds both finished and row-producing steps into SQLITE_OK, so callers can test the result for
// nonzero.
int step(SqliteStatement& s) {
  const int rc = s.step();
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

}  // namespace

SqlitePersistentStore::SqlitePersistentStore(sqlite3* db,
                                             std::shared_ptr<const ManagedObjectModel> model)
    : db_(db), model_(std::move(model)) {}

SqlitePersistentStore::~SqlitePersistentStore() {
  // Every statement is finalized before the connection closes.
  statements_.clear();
  begin_ = SqliteStatement();
  commit_ = SqliteStatement();
  rollback_ = SqliteStatement();
  sqlite3_close(db_);
}

StoreError SqlitePersistentStore::errorOf(sqlite3* db, int rc, const char* operation) {
  StoreError error;
  error.code = rc;
  // Without a connection, SQLite's generic text for the code takes the place of the connection's
  // last message.
  error.localizedDescription = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  error.userInfo = {{"SQLiteErrorCode", std::to_string(rc)},
                    {"SQLiteErrorName", sqlite3_errstr(rc)},
                    {"operation", operation}};
  return error;
}

// For an entity with attributes a and b, insert gives INSERT INTO <table> (<a>, <b>) VALUES (?1,
// ?2) and update gives UPDATE <table> SET <a> = ?1, <b> = ?2 WHERE "_pk" = ?3, so the key always
// takes the parameter after the attributes.
std::string SqlitePersistentStore::sqlOf(const EntityDescription& entity, Operation operation) {
  const std::string table = SqliteSchema::quoted(entity.name);
  const auto& attributes = entity.attributes;
  switch (operation) {
    case Operation::fetchAll:
    case Operation::fetchKeys: {
      std::vector<std::string_view> names;
      for (const auto& a : attributes) names.push_back(a.name);
      return selectOf(entity, names, operation == Operation::fetchKeys);
    }
    case Operation::insert: {
      // With no columns, DEFAULT VALUES still inserts a row and yields a new key.
      if (attributes.empty()) return "INSERT INTO " + table + " DEFAULT VALUES";
      std::string columns, params;
      for (std::size_t i = 0; i < attributes.size(); ++i) {
        columns += (i ? ", " : "") + SqliteSchema::quoted(attributes[i].name);
        params += (i ? ", ?" : "?") + std::to_string(i + 1);
      }
      return "INSERT INTO " + table + " (" + columns + ") VALUES (" + params + ")";
    }
    case Operation::update: {
      std::string sets;
      for (std::size_t i = 0; i < attributes.size(); ++i) {
        sets += (i ? ", " : "") + SqliteSchema::quoted(attributes[i].name) + " = ?" +
                std::to_string(i + 1);
      }
      return "UPDATE " + table + " SET " + sets + " WHERE \"_pk\" = ?" +
             std::to_string(attributes.size() + 1);
    }
    case Operation::deleteOne:
      return "DELETE FROM " + table + " WHERE \"_pk\" = ?1";
    case Operation::deleteAll:
    case Operation::deleteKeys:
      return "DELETE FROM " + table + whereKeys(operation == Operation::deleteKeys);
  }
  return {};
}

// The cache is keyed by the entity's address, so a description must stay at one place for as long
// as the store lives. A failed preparation is not cached and is tried again on the next call.
SqliteStatement* SqlitePersistentStore::statement(const EntityDescription& entity,
                                                  Operation operation, int& rc) {
  const std::pair<const EntityDescription*, Operation> key(&entity, operation);
  if (const auto it = statements_.find(key); it != statements_.end()) {
    rc = SQLITE_OK;
    return &it->second;
  }
  SqliteStatement s(db_, sqlOf(entity, operation), /*persistent=*/true);
  if ((rc = s.prepared()) != SQLITE_OK) return nullptr;
  return &statements_.emplace(key, std::move(s)).first->second;
}

std::optional<StoreError> SqlitePersistentStore::fetch(
    const EntityDescription& entity, const std::optional<std::vector<std::int64_t>>& keys,
    std::vector<Record>& records) {
  int rc = SQLITE_OK;
  // When preparation failed, s is null and rc holds the failure, so the loop below is skipped and
  // the error is reported.
  SqliteStatement* s = statement(entity, keys ? Operation::fetchKeys : Operation::fetchAll, rc);
  SqliteStatementUse use(s);
  if (s) rc = bindKeys(*s, keys);
  // Emptied before reading and again on failure, so a caller never sees part of a fetch.
  records.clear();
  while (rc == SQLITE_OK) {
    rc = s->step();
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) break;
    rc = SQLITE_OK;
    Record record;
    record.primaryKey = s->integer(0);
    record.values.reserve(entity.attributes.size());
    const SqliteRow row(*s);
    for (std::size_t i = 0; i < entity.attributes.size(); ++i) {
      record.values.push_back(readValue(row, i, entity.attributes[i].type));
    }
    records.push_back(std::move(record));
  }
  records.clear();
  return errorOf(db_, rc, "fetch");
}

// Deletes run first, then inserts, then updates. The first failure returns its code at once and
// leaves the open transaction to the caller. One key is appended per insert, in insert order.
int SqlitePersistentStore::write(const Changes& changes, std::vector<std::int64_t>& insertedKeys) {
  int rc = SQLITE_OK;
  for (const ManagedObject* o : changes.deletes) {
    SqliteStatement* s = statement(o->entity(), Operation::deleteOne, rc);
    SqliteStatementUse use(s);
    // Each bind or step result is assigned to rc and tested for nonzero, so the first failure ends
    // the loop.
    if (!s || (rc = s->bind(1, o->objectID().primaryKey)) || (rc = step(*s))) return rc;
  }
  for (const ManagedObject* o : changes.inserts) {
    const EntityDescription& entity = o->entity();
    SqliteStatement* s = statement(entity, Operation::insert, rc);
    SqliteStatementUse use(s);
    if (!s) return rc;
    for (std::size_t i = 0; i < entity.attributes.size(); ++i) {
      if ((rc = bindValue(*s, static_cast<int>(i) + 1, entity.attributes[i], o->values()[i])))
        return rc;
    }
    if ((rc = step(*s))) return rc;
    // Read right after the step on this connection, before another insert changes it.
    insertedKeys.push_back(sqlite3_last_insert_rowid(db_));
  }
  for (const ManagedObject* o : changes.updates) {
    const EntityDescription& entity = o->entity();
    // An entity with no attributes has nothing to set, so no statement is built for it.
    if (entity.attributes.empty()) continue;
    const int keyIndex = static_cast<int>(entity.attributes.size()) + 1;
    SqliteStatement* s = statement(entity, Operation::update, rc);
    SqliteStatementUse use(s);
    if (!s) return rc;
    for (std::size_t i = 0; i < entity.attributes.size(); ++i) {
      if ((rc = bindValue(*s, static_cast<int>(i) + 1, entity.attributes[i], o->values()[i])))
        return rc;
    }
    if ((rc = s->bind(keyIndex, o->objectID().primaryKey)) || (rc = step(*s))) return rc;
  }
  return SQLITE_OK;
}

// A statement that never prepared is prepared now, so a failed preparation is tried again on the
// next call rather than kept.
int SqlitePersistentStore::run(const char* sql, SqliteStatement& statement) {
  // Prepared once: a save is on every event's path.
  if (statement.prepared() != SQLITE_OK) statement = SqliteStatement(db_, sql, /*persistent=*/true);
  if (statement.prepared() != SQLITE_OK) return statement.prepared();
  SqliteStatementUse use(&statement);
  return step(statement);
}

std::optional<StoreError> SqlitePersistentStore::saveOnce(const Changes& changes,
                                                          std::vector<std::int64_t>& insertedKeys,
                                                          bool& lackedRoom) {
  insertedKeys.clear();
  // IMMEDIATE takes the write lock at the start, waiting up to the busy timeout, so no other
  // writer can come between begin and commit.
  int rc = run("BEGIN IMMEDIATE", begin_);
  if (rc == SQLITE_OK) rc = write(changes, insertedKeys);
  if (rc == SQLITE_OK) rc = run("COMMIT", commit_);
  if (rc == SQLITE_OK) return std::nullopt;
  StoreError error = errorOf(db_, rc, "save");
  // Read before the rollback, because any later statement replaces the connection's last error.
  lackedRoom = SqliteFile::lacksRoom(db_);
  // Rolls back only when a transaction is still open; a failed BEGIN leaves none.
  if (!sqlite3_get_autocommit(db_)) run("ROLLBACK", rollback_);
  insertedKeys.clear();
  return error;
}

std::optional<StoreError> SqlitePersistentStore::save(const Changes& changes,
                                                      std::vector<std::int64_t>& insertedKeys) {
  // At most two attempts are made, and the second comes only after a failure for lack of room.
  return SqliteFile::retriedForRoom(
      db_, [&](bool& lackedRoom) { return saveOnce(changes, insertedKeys, lackedRoom); });
}

std::optional<StoreError> SqlitePersistentStore::batchDeleteOnce(
    const EntityDescription& entity, const std::optional<std::vector<std::int64_t>>& keys,
    bool& lackedRoom) {
  int rc = SQLITE_OK;
  SqliteStatement* s = statement(entity, keys ? Operation::deleteKeys : Operation::deleteAll, rc);
  SqliteStatementUse use(s);
  // A failed preparation leaves s null and rc set, which skips the bind and the step.
  if (s && (rc = bindKeys(*s, keys)) == SQLITE_OK) rc = step(*s);
  if (rc == SQLITE_OK) return std::nullopt;
  lackedRoom = SqliteFile::lacksRoom(db_);
  return errorOf(db_, rc, "batch delete");
}

std::optional<StoreError> SqlitePersistentStore::batchDelete(
    const EntityDescription& entity, const std::optional<std::vector<std::int64_t>>& keys) {
  auto error = SqliteFile::retriedForRoom(
      db_, [&](bool& lackedRoom) { return batchDeleteOnce(entity, keys, lackedRoom); });
  // What an upload carried is gone: the log's pages go into the file now, so the next writes
  // reuse the log's room rather than add to it.
  if (!error) SqliteFile::checkpoint(db_);
  return error;
}

std::optional<StoreError> SqlitePersistentStore::snapshot(
    std::unique_ptr<StoreSnapshot>& snapshot) {
  snapshot.reset();
  // The second connection needs the main database's file name; an empty or missing name gives
  // SQLITE_CANTOPEN.
  const char* file = sqlite3_db_filename(db_, "main");
  sqlite3* db = nullptr;
  // NOMUTEX opens the connection in SQLite's multi-thread mode, so two threads must not use it at
  // once.
  int rc = file && *file
               ? sqlite3_open_v2(file, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
               : SQLITE_CANTOPEN;
  if (rc == SQLITE_OK) rc = SqliteFile::waitWhenBusy(db);
  if (rc != SQLITE_OK) {
    // A connection that failed to open may still carry the message. It is closed either way, and
    // closing a null one does nothing.
    StoreError error = errorOf(db, rc, "snapshot");
    sqlite3_close(db);
    return error;
  }
  // The snapshot takes over the connection and closes it when destroyed; it shares the model.
  snapshot = std::make_unique<SqliteSnapshot>(db, model_);
  return std::nullopt;
}

int SqlitePersistentStore::openFile(const std::filesystem::path& url,
                                    const ManagedObjectModel& model, sqlite3*& db,
                                    std::string& message) {
  message.clear();
  // The records are the activity of the host's users: a new file is its owner's alone. A sync
  // per save would make every screen call wait on disk; a power cut may take back the last few
  // saves but never leaves a damaged file.
  db = nullptr;
  // Opening, log setup, the quick check and migration run in that order, each only if the step
  // before succeeded.
  int rc = SqliteFile::openPrivate(url, SQLITE_OPEN_FULLMUTEX, db);
  if (rc == SQLITE_OK) rc = SqliteFile::writeAhead(db);
  if (rc == SQLITE_OK) rc = quickCheck(db, message);
  if (rc == SQLITE_OK) rc = SqliteSchema::migrate(db, model, message);
  if (rc != SQLITE_OK) {
    // A step that failed without its own message gets the connection's last error, or SQLite's
    // text for the code when no connection was made.
    if (message.empty()) message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // On failure db is closed and nulled, so the caller receives a connection only on success.
    sqlite3_close(db);
    db = nullptr;
  }
  return rc;
}

}  // namespace vexora::platform
