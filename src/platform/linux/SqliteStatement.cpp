/*
 * Wraps one sqlite3_stmt: construction prepares it, while destruction and move-assignment finalize
 * it, and each call returns an SQLite code. A statement that failed to prepare keeps a null
 * handle. Its binds and steps then answer with the code preparing gave, and its reads answer NULL,
 * empty or 0, so a caller can chain calls and check one result.
 */
#include "platform/linux/SqliteStatement.hpp"

#include <sqlite3.h>

#include <string>
#include <utility>

namespace vexora::platform {

// With no handle, every bind and step returns this code.
SqliteStatement::SqliteStatement() : prepared_(SQLITE_MISUSE) {}

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql, bool persistent) : db_(db) {
  prepared_ = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                 persistent ? SQLITE_PREPARE_PERSISTENT : 0, &stmt_, nullptr);
  // The handle stays null after a failed prepare, which is what the other calls test.
  if (prepared_ != SQLITE_OK) finalize();
}

SqliteStatement::~SqliteStatement() { finalize(); }

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      prepared_(std::exchange(other.prepared_, SQLITE_MISUSE)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  if (this != &other) {
    // The current handle goes first, so assigning over a cached statement releases its old one.
    finalize();
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    prepared_ = std::exchange(other.prepared_, SQLITE_MISUSE);
  }
  return *this;
}

void SqliteStatement::finalize() {
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
}

int SqliteStatement::bind(int index, std::string_view text, Bytes bytes) {
  if (!stmt_) return prepared_;
  // `copied` makes SQLite take its own copy; `keptUntilReset` reads the caller's bytes, which must
  // live until reset clears the binding.
  return sqlite3_bind_text64(stmt_, index, text.data(), text.size(),
                             bytes == Bytes::copied ? SQLITE_TRANSIENT : SQLITE_STATIC,
                             SQLITE_UTF8);
}

int SqliteStatement::bind(int index, std::int64_t value) {
  return stmt_ ? sqlite3_bind_int64(stmt_, index, value) : prepared_;
}

int SqliteStatement::bindBlob(int index, const void* data, std::size_t length, Bytes bytes) {
  if (!stmt_) return prepared_;
  return sqlite3_bind_blob64(stmt_, index, data, length,
                             bytes == Bytes::copied ? SQLITE_TRANSIENT : SQLITE_STATIC);
}

int SqliteStatement::bindNull(int index) {
  return stmt_ ? sqlite3_bind_null(stmt_, index) : prepared_;
}

int SqliteStatement::step() { return stmt_ ? sqlite3_step(stmt_) : prepared_; }

int SqliteStatement::run() {
  int rc = SQLITE_ROW;
  while (rc == SQLITE_ROW) rc = step();
  // Reset even on error, so the statement is ready for the next use and holds no read lock.
  reset();
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void SqliteStatement::reset() {
  if (!stmt_) return;
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps bindings; clearing them sets every parameter to NULL, so no caller's bytes
  // stay referenced.
  sqlite3_clear_bindings(stmt_);
}

int SqliteStatement::type(int column) const {
  return stmt_ ? sqlite3_column_type(stmt_, column) : SQLITE_NULL;
}

std::string_view SqliteStatement::textView(int column) const {
  if (!stmt_) return {};
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!p) return {};
  // The length is read after sqlite3_column_text, so it counts the text form, including any
  // embedded NUL bytes.
  return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

std::int64_t SqliteStatement::integer(int column) const {
  return stmt_ ? sqlite3_column_int64(stmt_, column) : 0;
}

bool SqliteStatement::isNull(int column) const { return type(column) == SQLITE_NULL; }

int sqliteExecute(sqlite3* db, std::string_view sql) {
  // The copy supplies the NUL terminator sqlite3_exec needs; several statements separated by
  // semicolons run in order.
  return sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, nullptr);
}

}  // namespace vexora::platform
