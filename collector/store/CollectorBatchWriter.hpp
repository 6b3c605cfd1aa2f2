#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "store/CollectorBatch.hpp"
#include "store/SqliteStatement.hpp"

struct sqlite3;

namespace vexora::collector {

// Writes one batch inside the caller's transaction, keeping every record once.
//
// The library sends everything it still holds at every tick and deletes a batch's records only
// after a confirmed answer, so the same records can arrive again. A body that arrives twice
// unchanged is kept once as a whole. An event or session is identified by its members and its
// place among equal records of the same batch: events carry their second and counter, sessions
// their start second and whole-second duration, and one device cannot start two visits of a
// second or more in the same second, so an equal one in a later batch is the same record sent
// again. A session shorter than a second can be followed by a new, equal one: it is kept with
// every batch that carries it. Steps carry nothing of the kind. They are told apart by the
// earlier batch that this one repeats (its anchor): the latest one whose event or session it
// carries again, or, for a batch of steps alone, the latest one with steps; the steps that the
// anchor carried come again first, and only those beyond count as new.
class CollectorBatchWriter {
 public:
  CollectorBatchWriter(sqlite3* db, std::int64_t installation, std::int64_t receivedAt);
  void write(CollectorBatch& batch);

 private:
  // Keeps one event or session, or raises anchor_ when it was already held.
  void keepRecord(const CollectorRecord& record);
  void writeSteps(CollectorBatch& batch);
  void link(const char* kind, std::int64_t recordId);
  // Prepared once per batch and reused for every record: a long backlog has many.
  SqliteStatement& statement(std::unique_ptr<SqliteStatement>& slot, const char* sql);

  sqlite3* db_;
  std::int64_t installation_;
  std::int64_t receivedAt_;
  std::int64_t batchId_ = 0;
  std::int64_t anchor_ = 0;  // the latest earlier batch that this one repeats
  std::unique_ptr<SqliteStatement> insertEvent_, insertSession_, findEvent_, findSession_,
      lastCarrier_, insertFlow_, link_;
};

}  // namespace vexora::collector
