/*
 * Wraps platform::SqliteStatement so that every non-OK result becomes a SqliteError carrying the
 * connection's message. The bind calls return *this for chaining. step turns ROW and DONE into
 * true and false. run steps to the end, then resets.
 */
#include "store/SqliteStatement.hpp"

#include <sqlite3.h>

namespace vexora::collector {

// A failed prepare throws from the constructor, so every object that exists holds a prepared
// statement.
SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) : statement_(db, sql) {
  check(statement_.prepared());
}

void SqliteStatement::check(int rc) const {
  if (rc != SQLITE_OK) throw SqliteError(sqlite3_errmsg(statement_.db()));
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view text) {
  check(statement_.bind(index, text));
  return *this;
}

SqliteStatement& SqliteStatement::bindBlob(int index, const void* data, std::size_t length) {
  check(statement_.bindBlob(index, data, length));
  return *this;
}

// keptUntilReset: SQLite refers to the caller's bytes instead of copying them.
SqliteStatement& SqliteStatement::bindBorrowed(int index, std::string_view text) {
  check(statement_.bind(index, text, platform::SqliteStatement::Bytes::keptUntilReset));
  return *this;
}

SqliteStatement& SqliteStatement::bindBorrowedBlob(int index, const void* data,
                                                   std::size_t length) {
  check(statement_.bindBlob(index, data, length, platform::SqliteStatement::Bytes::keptUntilReset));
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
  check(statement_.bind(index, value));
  return *this;
}

// Any other code, such as SQLITE_BUSY or a constraint failure, throws.
bool SqliteStatement::step() {
  const int rc = statement_.step();
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw SqliteError(sqlite3_errmsg(statement_.db()));
}

// The reset after DONE means borrowed bytes may change once run() returns.
void SqliteStatement::run() {
  while (step()) {
  }
  reset();
}

void SqliteStatement::reset() { statement_.reset(); }

std::string SqliteStatement::text(int column) const { return statement_.text(column); }

std::int64_t SqliteStatement::integer(int column) const { return statement_.integer(column); }

bool SqliteStatement::isNull(int column) const { return statement_.isNull(column); }

void sqliteExecute(sqlite3* db, const char* sql) {
  if (platform::sqliteExecute(db, sql) != SQLITE_OK) throw SqliteError(sqlite3_errmsg(db));
}

}  // namespace vexora::collector
