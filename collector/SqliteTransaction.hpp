#pragma once

struct sqlite3;

namespace vexora::collector {

// A write transaction that rolls back unless committed, so a failure half-way leaves nothing.
class SqliteTransaction {
 public:
  explicit SqliteTransaction(sqlite3* db);  // BEGIN IMMEDIATE: takes the write lock up front
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;

  void commit();

 private:
  sqlite3* db_;
  bool open_ = true;
};

}  // namespace vexora::collector
