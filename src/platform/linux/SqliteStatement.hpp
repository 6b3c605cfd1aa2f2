#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace vexora::platform {

// One prepared statement, finalized when it goes. Nothing throws: every call returns SQLite's
// result code, and a statement that failed to prepare answers each call with that code. Values
// are only ever bound, never spliced into the text. Used by one thread at a time.
class SqliteStatement {
 public:
  // How long SQLite may read a bound text: a copy, or the caller's bytes until the next reset.
  enum class Bytes { copied, keptUntilReset };

  SqliteStatement();  // no statement: every call answers SQLITE_MISUSE
  // `persistent`: the statement is kept for many uses, like the store's cached ones.
  SqliteStatement(sqlite3* db, std::string_view sql, bool persistent = false);
  ~SqliteStatement();
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&& other) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // SQLITE_OK once prepared, or what preparing answered.
  int prepared() const { return prepared_; }
  sqlite3* db() const { return db_; }
  sqlite3_stmt* handle() const { return stmt_; }

  // Parameters are numbered from 1.
  int bind(int index, std::string_view text, Bytes bytes = Bytes::copied);
  int bind(int index, std::int64_t value);
  int bindBlob(int index, const void* data, std::size_t length, Bytes bytes = Bytes::copied);
  int bindNull(int index);
  // SQLITE_ROW while a row is available, then SQLITE_DONE, or an error code.
  int step();
  // Steps a statement that yields no rows to its end and resets it: SQLITE_OK or the error.
  int run();
  // Ready for another use: reset, bindings cleared.
  void reset();

  // Columns of the current row, numbered from 0. A NULL text reads as "".
  int type(int column) const;
  std::string_view textView(int column) const;  // valid until the next step or reset
  std::string text(int column) const { return std::string(textView(column)); }
  std::int64_t integer(int column) const;
  bool isNull(int column) const;

 private:
  void finalize();

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  int prepared_;
};

// Resets a statement (bindings cleared) when the scope that used it ends, so a cached statement
// holds no read lock nor the caller's bytes between uses.
class SqliteStatementUse {
 public:
  explicit SqliteStatementUse(SqliteStatement* statement) : statement_(statement) {}
  ~SqliteStatementUse() {
    if (statement_) statement_->reset();
  }
  SqliteStatementUse(const SqliteStatementUse&) = delete;
  SqliteStatementUse& operator=(const SqliteStatementUse&) = delete;

 private:
  SqliteStatement* statement_;
};

// Runs statements without parameters (schema, pragmas, transaction control): SQLite's result code.
int sqliteExecute(sqlite3* db, std::string_view sql);

}  // namespace vexora::platform
