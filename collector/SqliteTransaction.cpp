/*
 * Holds a write transaction from construction until commit(), and rolls back in the destructor
 * when commit() was never reached.
 */
#include "SqliteTransaction.hpp"

#include <sqlite3.h>

#include "SqliteStatement.hpp"

namespace vexora::collector {

SqliteTransaction::SqliteTransaction(sqlite3* db) : db_(db) {
  sqliteExecute(db_, "BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction() {
  if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit() {
  sqliteExecute(db_, "COMMIT");
  open_ = false;
}

}  // namespace vexora::collector
