/*
 * Brings an SQLite file's tables up to a model. For each entity it creates, when absent, a table
 * keyed by an autoincrement "_pk" with one column per attribute, then adds through ALTER TABLE ADD
 * COLUMN each attribute column the table lacks. migrate runs every entity inside one BEGIN
 * IMMEDIATE transaction, stops at the first failing step and rolls back while a transaction is
 * still open.
 */
#include "platform/linux/SqliteSchema.hpp"

#include <sqlite3.h>

#include <set>

#include "platform/linux/SqliteStatement.hpp"

namespace vexora::platform {

namespace {

// Column names of a table, lower-cased (SQLite compares them without case).
int columnsOf(sqlite3* db, const std::string& table, std::set<std::string>& columns) {
  // A table name can't be a bound parameter, so it is quoted into the text; each row of table_info
  // describes one column, with its name in column 1.
  SqliteStatement s(db, "PRAGMA table_info(" + SqliteSchema::quoted(table) + ")");
  int rc = SQLITE_OK;
  while ((rc = s.step()) == SQLITE_ROW) columns.insert(EntityDescription::foldedName(s.text(1)));
  // Ending on SQLITE_DONE means every row was read; any other code is the step's error.
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int migrateEntity(sqlite3* db, const EntityDescription& entity) {
  const std::string table = SqliteSchema::quoted(entity.name);
  std::string create = "CREATE TABLE IF NOT EXISTS " + table +
                       " (\"_pk\" INTEGER PRIMARY KEY AUTOINCREMENT";
  for (const auto& a : entity.attributes) {
    create += ", " + SqliteSchema::quoted(a.name) + " " + SqliteSchema::columnType(a.type);
  }
  int rc = sqliteExecute(db, create + ")");
  std::set<std::string> columns;
  if (rc == SQLITE_OK) rc = columnsOf(db, entity.name, columns);
  for (const auto& a : entity.attributes) {
    if (rc != SQLITE_OK) break;
    // Names are compared folded, so an attribute "Title" matches an existing column "title" and
    // isn't added a second time.
    if (columns.count(EntityDescription::foldedName(a.name))) continue;
    rc = sqliteExecute(db, "ALTER TABLE " + table + " ADD COLUMN " + SqliteSchema::quoted(a.name) +
                               " " + SqliteSchema::columnType(a.type));
  }
  return rc;
}

}  // namespace

std::string SqliteSchema::quoted(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // Doubles each quote inside the name, so a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

const char* SqliteSchema::columnType(AttributeType type) {
  switch (type) {
    case AttributeType::text:
      return "TEXT";
    case AttributeType::date:
      return "INTEGER";
    case AttributeType::transformable:
      return "TEXT";
  }
  return "TEXT";
}

int SqliteSchema::migrate(sqlite3* db, const ManagedObjectModel& model, std::string& message) {
  int rc = sqliteExecute(db, "BEGIN IMMEDIATE");
  for (const auto& entity : model.entities()) {
    if (rc != SQLITE_OK) break;
    rc = migrateEntity(db, entity);
  }
  if (rc == SQLITE_OK) rc = sqliteExecute(db, "COMMIT");
  if (rc != SQLITE_OK) {
    message = sqlite3_errmsg(db);
    // Autocommit is back on when BEGIN failed or COMMIT ended the transaction, so ROLLBACK runs
    // only while one is open; its result is ignored and `message` keeps the first error.
    if (!sqlite3_get_autocommit(db)) sqliteExecute(db, "ROLLBACK");
  }
  return rc;
}

}  // namespace vexora::platform
