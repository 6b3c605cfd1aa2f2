#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/linux/SqliteStatement.hpp"

struct sqlite3;

namespace vexora::collector {

// Any failure of the database; the store turns it into a rolled-back transaction.
class SqliteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One prepared statement: the library's, with every failure thrown as SqliteError carrying
// SQLite's message. Values are only ever bound, never spliced into the text.
// Not thread-safe: used under the owning store's lock.
class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, std::string_view sql);
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Parameters are numbered from 1.
  SqliteStatement& bind(int index, std::string_view text);
  SqliteStatement& bind(int index, std::int64_t value);
  SqliteStatement& bindBlob(int index, const void* data, std::size_t length);
  // Without a copy: the bytes must stay as they are until run() or reset() returns. For the
  // rows of a batch, where the copies were a good part of the writer's work.
  SqliteStatement& bindBorrowed(int index, std::string_view text);
  SqliteStatement& bindBorrowedBlob(int index, const void* data, std::size_t length);
  // True while a row is available; throws on failure.
  bool step();
  // Runs a statement that yields no rows.
  void run();
  void reset();

  std::string text(int column) const;
  std::int64_t integer(int column) const;
  bool isNull(int column) const;

 private:
  // Throws unless `rc` is SQLITE_OK.
  void check(int rc) const;

  platform::SqliteStatement statement_;
};

// Runs statements without parameters (schema, pragmas, transaction control).
void sqliteExecute(sqlite3* db, const char* sql);

}  // namespace vexora::collector
