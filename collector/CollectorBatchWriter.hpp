#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "CollectorPayload.hpp"
#include "SqliteStatement.hpp"

struct sqlite3;

namespace vexora::collector {

// Writes one batch inside the caller's transaction, keeping every record once.
//
// The library sends everything it still holds at every tick and deletes a batch's records only
// after a confirmed answer, so the same records can arrive again. A record's identity is a digest
// of its canonical form and of its place among equal records in the same batch; events and
// sessions carry their time and counter or duration, so equal ones are resends. Flow steps carry
// nothing of the kind: a batch that repeats an event or session of an earlier batch was built
// before that batch's records were deleted, so it carries that batch's steps again, and only the
// steps beyond those count as new. A body that arrives twice unchanged is kept once as a whole.
class CollectorBatchWriter {
 public:
  CollectorBatchWriter(sqlite3* db, std::int64_t installation, std::int64_t receivedAt);
  void write(const BatchPayload& batch);

 private:
  // Keeps one event or session; gives its id and raises anchor_ when it was already held.
  std::int64_t keepRecord(const char* kind, const nlohmann::json& record, int occurrence);
  void writeFlows(const BatchPayload& batch);
  void link(const char* kind, std::int64_t recordId);
  // Prepared once per batch and reused for every record: a long backlog has many.
  SqliteStatement& statement(std::unique_ptr<SqliteStatement>& slot, const char* sql);

  sqlite3* db_;
  std::int64_t installation_;
  std::int64_t receivedAt_;
  std::int64_t batchId_ = 0;
  std::int64_t anchor_ = 0;  // the latest earlier batch that carried a record of this one
  std::unique_ptr<SqliteStatement> insertEvent_, insertSession_, findEvent_, findSession_,
      lastCarrier_, insertFlow_, link_;
};

}  // namespace vexora::collector
