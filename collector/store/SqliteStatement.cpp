#include "store/SqliteStatement.hpp"

#include <sqlite3.h>

namespace vexora::collector {

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
      SQLITE_OK) {
    throw SqliteError(sqlite3_errmsg(db));
  }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

SqliteStatement& SqliteStatement::bindText(int index, std::string_view text, bool borrowed) {
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(),
                          borrowed ? SQLITE_STATIC : SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
    throw SqliteError(sqlite3_errmsg(db_));
  }
  return *this;
}

SqliteStatement& SqliteStatement::bindBytes(int index, const void* data, std::size_t length,
                                            bool borrowed) {
  if (sqlite3_bind_blob64(stmt_, index, data, length,
                          borrowed ? SQLITE_STATIC : SQLITE_TRANSIENT) != SQLITE_OK) {
    throw SqliteError(sqlite3_errmsg(db_));
  }
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view text) {
  return bindText(index, text, false);
}

SqliteStatement& SqliteStatement::bindBorrowed(int index, std::string_view text) {
  return bindText(index, text, true);
}

SqliteStatement& SqliteStatement::bindBlob(int index, const void* data, std::size_t length) {
  return bindBytes(index, data, length, false);
}

SqliteStatement& SqliteStatement::bindBorrowedBlob(int index, const void* data,
                                                   std::size_t length) {
  return bindBytes(index, data, length, true);
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) throw SqliteError(sqlite3_errmsg(db_));
  return *this;
}

bool SqliteStatement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw SqliteError(sqlite3_errmsg(db_));
}

void SqliteStatement::run() {
  while (step()) {
  }
  reset();
}

void SqliteStatement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::string SqliteStatement::text(int column) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (p == nullptr) return {};
  return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::int64_t SqliteStatement::integer(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

bool SqliteStatement::isNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

void sqliteExecute(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw SqliteError(text);
  }
}

}  // namespace vexora::collector
