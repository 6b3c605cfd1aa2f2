#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "store/CollectorBatch.hpp"
#include "store/SqliteStatement.hpp"

struct sqlite3;

namespace vexora::collector {

// Writes one batch, a bounded part per transaction of the caller's, keeping every record once.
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
//
// A batch stored in part (the process stopped, or a later part failed) is listed as open with
// its anchor and how far it got. The same body sent again goes on from there; a later body that
// repeats it matches its steps against what it stored and, beyond, against what its anchor held.
// One installation's batches must be written one at a time.
class CollectorBatchWriter {
 public:
  // At most `partRecords` records or steps go into one transaction.
  CollectorBatchWriter(CollectorBatch& batch, std::int64_t installation, std::int64_t receivedAt,
                       std::size_t partRecords);
  ~CollectorBatchWriter();
  CollectorBatchWriter(const CollectorBatchWriter&) = delete;
  CollectorBatchWriter& operator=(const CollectorBatchWriter&) = delete;

  // Writes the next part inside the caller's transaction: true once the whole batch is stored.
  // After a part whose transaction failed, call it again only with a fresh writer.
  bool writeNext(sqlite3* db);

 private:
  enum class Phase { start, records, steps };
  // Steps held by an earlier batch, by text, oldest first.
  using Held = std::map<std::string, std::deque<std::int64_t>, std::less<>>;

  // False when the whole body was stored before.
  bool begin();
  // Keeps one event or session, or raises anchor_ when it was already held.
  void keepRecord(const CollectorRecord& record);
  void beginSteps();
  void writeStep(const std::string& step);
  // The earliest step of that text the anchor held and no step of this batch matched yet.
  std::optional<std::int64_t> takeHeld(const std::string& step);
  Held heldBy(std::int64_t batch);
  void link(const char* kind, std::int64_t recordId);
  // Prepared once per part and reused for every record of it: a long backlog has many.
  SqliteStatement& statement(std::unique_ptr<SqliteStatement>& slot, const char* sql);

  CollectorBatch& batch_;
  const std::int64_t installation_;
  const std::int64_t receivedAt_;
  const std::size_t partRecords_;
  sqlite3* db_ = nullptr;  // only inside writeNext()
  Phase phase_ = Phase::start;
  std::int64_t batchId_ = 0;
  std::int64_t anchor_ = 0;  // the latest earlier batch that this one repeats
  std::size_t recordsDone_ = 0;
  std::size_t stepsDone_ = 0;
  std::optional<CollectorRecordSpool::Reader> records_;
  std::optional<CollectorRecordSpool::Reader> steps_;
  Held held_;  // the anchor's steps not yet matched
  std::unique_ptr<SqliteStatement> insertEvent_, insertSession_, findEvent_, findSession_,
      lastCarrier_, insertFlow_, link_;
};

}  // namespace vexora::collector
