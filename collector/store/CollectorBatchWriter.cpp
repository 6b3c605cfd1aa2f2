/*
 * Writes a checked batch into SQLite over several calls to `writeNext`, each storing at most
 * `partRecords_` events, sessions and steps. Progress is kept in `open_batches`, so a later call
 * or a resent body resumes where storing stopped. An event or session already stored for the
 * installation is not inserted again: the new batch is linked to it in `batch_records`, and
 * `anchor_` rises to the latest batch that carried it. Steps are first matched against the flows
 * the anchor's chain holds, which `heldBy` collects and `takeHeld` hands out oldest first. The
 * order is fixed: `begin`, then records, then `beginSteps`, then steps.
 */
#include "store/CollectorBatchWriter.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "store/SqliteStatement.hpp"

namespace vexora::collector {
namespace {

constexpr std::size_t kIdentityBytes = 16;

// Two lower-case hex digits per byte, high nibble first: the byte 0xa3 becomes "a3".
std::string hex(const CollectorRecord::Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (const unsigned char byte : digest) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 15]);
  }
  return out;
}

}  // namespace

// partRecords is raised to at least 1; with a budget of 0 no call would ever make progress.
CollectorBatchWriter::CollectorBatchWriter(CollectorBatch& batch, std::int64_t installation,
                                           std::int64_t receivedAt, std::size_t partRecords)
    : batch_(batch),
      installation_(installation),
      receivedAt_(receivedAt),
      partRecords_(std::max<std::size_t>(partRecords, 1)) {}

CollectorBatchWriter::~CollectorBatchWriter() = default;

// Prepared once per part and reused for each record; EndPart drops it when the part ends.
SqliteStatement& CollectorBatchWriter::statement(std::unique_ptr<SqliteStatement>& slot,
                                                 const char* sql) {
  if (!slot) slot = std::make_unique<SqliteStatement>(db_, sql);
  return *slot;
}

// Returns true when the batch is fully stored, or was already stored whole; false when parts
// remain and writeNext must be called again.
bool CollectorBatchWriter::writeNext(sqlite3* db) {
  db_ = db;
  // The statements live no longer than the part, so the connection is only used on the thread
  // that runs the transaction.
  struct EndPart {
    CollectorBatchWriter& writer;
    // Runs even when a statement throws, so no prepared statement outlives the part or keeps the
    // connection.
    ~EndPart() {
      for (auto* slot :
           {&writer.insertEvent_, &writer.insertSession_, &writer.findEvent_, &writer.findSession_,
            &writer.lastCarrier_, &writer.insertFlow_, &writer.link_}) {
        slot->reset();
      }
      writer.db_ = nullptr;
    }
  } endPart{*this};

  if (phase_ == Phase::start) {
    // A batch stored whole before writes nothing and counts as done.
    if (!begin()) return true;
    phase_ = Phase::records;
  }
  // Records and steps share one budget: with partRecords 1000 and 400 records left, the steps get
  // the other 600 in the same part.
  std::size_t budget = partRecords_;
  CollectorRecord record;
  if (phase_ == Phase::records) {
    for (; budget > 0 && records_->next(record); --budget) {
      keepRecord(record);
      ++recordsDone_;
    }
    // Also true at once for an empty record list, which moves straight to the steps.
    if (recordsDone_ == batch_.records.size()) {
      beginSteps();
      phase_ = Phase::steps;
    }
  }
  if (phase_ == Phase::steps) {
    for (; budget > 0 && steps_->next(record); --budget) {
      writeStep(record.name);
      ++stepsDone_;
    }
    if (stepsDone_ == batch_.steps.size()) {
      // The open row is removed only when the last step is written, which marks the batch as
      // stored whole for begin.
      SqliteStatement(db_, "DELETE FROM open_batches WHERE batch_id = ?").bind(1, batchId_).run();
      SqliteStatement(db_, "UPDATE installations SET last_seen_at = ? WHERE id = ?")
          .bind(1, receivedAt_)
          .bind(2, installation_)
          .run();
      return true;
    }
  }
  // Saves the counts and anchor so the next call, or a resend of the same body, resumes from here.
  SqliteStatement(db_,
                  "INSERT OR REPLACE INTO open_batches(batch_id, anchor, records_done, steps_done) "
                  "VALUES(?, ?, ?, ?)")
      .bind(1, batchId_)
      .bind(2, anchor_)
      .bind(3, static_cast<std::int64_t>(recordsDone_))
      .bind(4, static_cast<std::int64_t>(stepsDone_))
      .run();
  return false;
}

bool CollectorBatchWriter::begin() {
  // The identity is stored as hex text, and the batch is found by installation and identity
  // together.
  const std::string identity = hex(batch_.identity);
  SqliteStatement known(
      db_,
      "SELECT b.id, o.batch_id IS NOT NULL, o.anchor, o.records_done, o.steps_done "
      "FROM batches b LEFT JOIN open_batches o ON o.batch_id = b.id "
      "WHERE b.installation_id = ? AND b.identity = ?");
  if (known.bind(1, installation_).bind(2, identity).step()) {
    // A batch row with no open row was stored whole before.
    if (known.integer(1) == 0) return false;  // stored whole before
    // Stored in part before: go on where it stopped.
    batchId_ = known.integer(0);
    anchor_ = known.integer(2);
    recordsDone_ = static_cast<std::size_t>(known.integer(3));
    stepsDone_ = static_cast<std::size_t>(known.integer(4));
  } else {
    SqliteStatement(db_,
                    "INSERT INTO batches(installation_id, identity, received_at, context) "
                    "VALUES(?, ?, ?, ?)")
        .bind(1, installation_)
        .bind(2, identity)
        .bind(3, receivedAt_)
        .bind(4, batch_.context)
        .run();
    // A new batch starts with zero counts and a zero anchor.
    batchId_ = sqlite3_last_insert_rowid(db_);
  }
  // Resets the lookup before the next statements run on the connection.
  known.reset();
  records_.emplace(batch_.records);
  CollectorRecord skipped;
  // Skips the records stored by earlier parts so writing resumes at the first unstored one.
  for (std::size_t i = 0; i < recordsDone_; ++i) records_->next(skipped);
  return true;
}

void CollectorBatchWriter::keepRecord(const CollectorRecord& record) {
  const bool isEvent = record.kind == CollectorRecord::Kind::event;
  // Half the digest is plenty to tell records apart, and keeps the index small: a long backlog
  // touches fewer of its pages.
  unsigned char identity[kIdentityBytes + sizeof batchId_];
  // Only the first 16 bytes of the digest are used for the identity.
  std::memcpy(identity, record.identity.data(), kIdentityBytes);
  std::size_t identityBytes = kIdentityBytes;
  // A repeatable record also carries the batch id, so it conflicts only within the same batch and
  // is stored again in each new one.
  if (record.repeatable) {
    std::memcpy(identity + kIdentityBytes, &batchId_, sizeof batchId_);
    identityBytes += sizeof batchId_;
  }
  if (isEvent) {
    statement(insertEvent_,
              "INSERT INTO events(installation_id, identity, batch_id, name, date, time, "
              "duration, count, params) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?) "
              "ON CONFLICT(installation_id, identity) DO NOTHING")
        .bind(1, installation_)
        .bindBorrowedBlob(2, identity, identityBytes)
        .bind(3, batchId_)
        .bindBorrowed(4, record.name)
        .bindBorrowed(5, record.date)
        .bindBorrowed(6, record.time)
        .bindBorrowed(7, record.duration)
        .bind(8, record.count)
        .bindBorrowed(9, record.params)
        .run();
  } else {
    statement(insertSession_,
              "INSERT INTO sessions(installation_id, identity, batch_id, date, time, "
              "duration) VALUES(?, ?, ?, ?, ?, ?) "
              "ON CONFLICT(installation_id, identity) DO NOTHING")
        .bind(1, installation_)
        .bindBorrowedBlob(2, identity, identityBytes)
        .bind(3, batchId_)
        .bindBorrowed(4, record.date)
        .bindBorrowed(5, record.time)
        .bindBorrowed(6, record.duration)
        .run();
  }
  // One change means a new row; zero means the conflict clause found the record already stored.
  if (sqlite3_changes(db_) == 1) return;

  // Sent again: it ties this batch to the latest earlier one that carried it.
  const char* kind = isEvent ? "event" : "session";
  SqliteStatement& find =
      isEvent
          ? statement(findEvent_,
                      "SELECT id, batch_id FROM events WHERE installation_id = ? AND identity = ?")
          : statement(findSession_,
                      "SELECT id, batch_id FROM sessions WHERE installation_id = ? AND "
                      "identity = ?");
  if (!find.bind(1, installation_).bindBlob(2, identity, identityBytes).step()) {
    throw SqliteError("record vanished inside its transaction");
  }
  const std::int64_t id = find.integer(0);
  // The anchor becomes the latest batch that stored or carried the record: first stored by batch 5
  // and carried by batch 9, it moves to at least 9.
  anchor_ = std::max(anchor_, find.integer(1));
  find.reset();
  SqliteStatement& carried = statement(
      lastCarrier_, "SELECT MAX(batch_id) FROM batch_records WHERE kind = ? AND record_id = ?");
  // MAX over no rows gives NULL, which leaves the anchor as it is.
  if (carried.bind(1, kind).bind(2, id).step() && !carried.isNull(0)) {
    anchor_ = std::max(anchor_, carried.integer(0));
  }
  carried.reset();
  link(kind, id);
}

void CollectorBatchWriter::beginSteps() {
  steps_.emplace(batch_.steps);
  // Without steps there is nothing to hold or match.
  if (batch_.steps.size() == 0) return;
  if (anchor_ == 0 && batch_.records.size() == 0) {
    // Steps alone: what a second upload timer, or a restart between the library's deletes of
    // events and of steps, sends again.
    SqliteStatement latest(
        db_,
        "SELECT b.id FROM batches b WHERE b.installation_id = ? AND b.id < ? AND "
        "(EXISTS(SELECT 1 FROM flows f WHERE f.batch_id = b.id) OR "
        "EXISTS(SELECT 1 FROM batch_records r WHERE r.batch_id = b.id AND "
        "r.kind = 'flow')) ORDER BY b.id DESC LIMIT 1");
    // Only earlier batches that stored or carried a flow are considered; the newest of them
    // becomes the anchor.
    if (latest.bind(1, installation_).bind(2, batchId_).step()) anchor_ = latest.integer(0);
    latest.reset();
  }
  if (anchor_ != 0) held_ = heldBy(anchor_);
  // Going on after a part: the steps stored before took their share of the anchor's.
  CollectorRecord step;
  // Replays the steps stored in earlier parts through takeHeld, so they use up the same held flows
  // again and writing resumes at the first unstored step.
  for (std::size_t i = 0; i < stepsDone_ && steps_->next(step); ++i) takeHeld(step.name);
}

CollectorBatchWriter::Held CollectorBatchWriter::heldBy(std::int64_t batch) {
  // What the batch carried; for one stored in part, also what its own anchor held that it did
  // not reach, since the steps it did not store would have matched those first.
  std::map<std::int64_t, std::string> byId;
  std::set<std::int64_t> seen;
  SqliteStatement steps(
      db_,
      "SELECT step, id FROM flows WHERE batch_id = ?1 UNION ALL "
      "SELECT f.step, f.id FROM batch_records r JOIN flows f ON f.id = r.record_id "
      "WHERE r.batch_id = ?1 AND r.kind = 'flow'");
  SqliteStatement open(db_, "SELECT anchor FROM open_batches WHERE batch_id = ?");
  // Follows each batch to its own anchor while that batch is still open, stopping at 0, at this
  // batch or at a batch already seen, so a cycle cannot loop.
  while (batch != 0 && batch != batchId_ && seen.insert(batch).second) {
    steps.bind(1, batch);
    while (steps.step()) byId.emplace(steps.integer(1), steps.text(0));
    steps.reset();
    const bool isOpen = open.bind(1, batch).step();
    batch = isOpen ? open.integer(0) : 0;
    open.reset();
  }
  Held held;
  // Ids come out of the map in ascending order, so each step's deque is oldest first: flows 3 "a",
  // 4 "b", 5 "a" give "a" → {3, 5} and "b" → {4}.
  for (auto& [id, step] : byId) held[std::move(step)].push_back(id);
  return held;
}

std::optional<std::int64_t> CollectorBatchWriter::takeHeld(const std::string& step) {
  auto it = held_.find(step);
  // Each held flow is handed out at most once; a step with nothing left gives nothing.
  if (it == held_.end() || it->second.empty()) return std::nullopt;
  const std::int64_t id = it->second.front();
  it->second.pop_front();
  return id;
}

void CollectorBatchWriter::writeStep(const std::string& step) {
  // A step matching a held flow only links this batch to that flow; it is not inserted again.
  if (const std::optional<std::int64_t> id = takeHeld(step)) return link("flow", *id);
  statement(insertFlow_, "INSERT INTO flows(installation_id, batch_id, step) VALUES(?, ?, ?)")
      .bind(1, installation_)
      .bind(2, batchId_)
      .bindBorrowed(3, step)
      .run();
}

void CollectorBatchWriter::link(const char* kind, std::int64_t recordId) {
  // OR IGNORE keeps a single link when the same record is carried twice by one batch.
  statement(link_, "INSERT OR IGNORE INTO batch_records(batch_id, kind, record_id) VALUES(?, ?, ?)")
      .bind(1, batchId_)
      .bind(2, kind)
      .bind(3, recordId)
      .run();
}

}  // namespace vexora::collector
