#include "store/CollectorBatchWriter.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

#include "store/SqliteStatement.hpp"

namespace vexora::collector {
namespace {

constexpr std::size_t kIdentityBytes = 16;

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

CollectorBatchWriter::CollectorBatchWriter(sqlite3* db, std::int64_t installation,
                                           std::int64_t receivedAt)
    : db_(db), installation_(installation), receivedAt_(receivedAt) {}

SqliteStatement& CollectorBatchWriter::statement(std::unique_ptr<SqliteStatement>& slot,
                                                 const char* sql) {
  if (!slot) slot = std::make_unique<SqliteStatement>(db_, sql);
  return *slot;
}

void CollectorBatchWriter::write(CollectorBatch& batch) {
  const std::string identity = hex(batch.identity);
  SqliteStatement known(db_, "SELECT 1 FROM batches WHERE installation_id = ? AND identity = ?");
  const bool resent = known.bind(1, installation_).bind(2, identity).step();
  known.reset();
  if (resent) return;

  SqliteStatement(db_,
                  "INSERT INTO batches(installation_id, identity, received_at, context) "
                  "VALUES(?, ?, ?, ?)")
      .bind(1, installation_)
      .bind(2, identity)
      .bind(3, receivedAt_)
      .bind(4, batch.context)
      .run();
  batchId_ = sqlite3_last_insert_rowid(db_);

  CollectorRecordSpool::Reader records(batch.records);
  CollectorRecord record;
  while (records.next(record)) keepRecord(record);
  writeSteps(batch);

  SqliteStatement(db_, "UPDATE installations SET last_seen_at = ? WHERE id = ?")
      .bind(1, receivedAt_)
      .bind(2, installation_)
      .run();
}

void CollectorBatchWriter::keepRecord(const CollectorRecord& record) {
  const bool isEvent = record.kind == CollectorRecord::Kind::event;
  // Half the digest is plenty to tell records apart, and keeps the index small: a long backlog
  // touches fewer of its pages.
  unsigned char identity[kIdentityBytes + sizeof batchId_];
  std::memcpy(identity, record.identity.data(), kIdentityBytes);
  std::size_t identityBytes = kIdentityBytes;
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
        .bindBlob(2, identity, identityBytes)
        .bind(3, batchId_)
        .bind(4, record.name)
        .bind(5, record.date)
        .bind(6, record.time)
        .bind(7, record.duration)
        .bind(8, record.count)
        .bind(9, record.params)
        .run();
  } else {
    statement(insertSession_,
              "INSERT INTO sessions(installation_id, identity, batch_id, date, time, "
              "duration) VALUES(?, ?, ?, ?, ?, ?) "
              "ON CONFLICT(installation_id, identity) DO NOTHING")
        .bind(1, installation_)
        .bindBlob(2, identity, identityBytes)
        .bind(3, batchId_)
        .bind(4, record.date)
        .bind(5, record.time)
        .bind(6, record.duration)
        .run();
  }
  if (sqlite3_changes(db_) == 1) return;

  // Sent again: it ties this batch to the latest earlier one that carried it.
  const char* kind = isEvent ? "event" : "session";
  SqliteStatement& find =
      isEvent ? statement(findEvent_,
                          "SELECT id, batch_id FROM events WHERE installation_id = ? AND identity = ?")
              : statement(findSession_,
                          "SELECT id, batch_id FROM sessions WHERE installation_id = ? AND "
                          "identity = ?");
  if (!find.bind(1, installation_).bindBlob(2, identity, identityBytes).step()) {
    throw SqliteError("record vanished inside its transaction");
  }
  const std::int64_t id = find.integer(0);
  anchor_ = std::max(anchor_, find.integer(1));
  find.reset();
  SqliteStatement& carried = statement(
      lastCarrier_, "SELECT MAX(batch_id) FROM batch_records WHERE kind = ? AND record_id = ?");
  if (carried.bind(1, kind).bind(2, id).step() && !carried.isNull(0)) {
    anchor_ = std::max(anchor_, carried.integer(0));
  }
  carried.reset();
  link(kind, id);
}

void CollectorBatchWriter::writeSteps(CollectorBatch& batch) {
  if (batch.steps.size() == 0) return;
  if (anchor_ == 0 && batch.records.size() == 0) {
    // Steps alone: what a second upload timer, or a restart between the library's deletes of
    // events and of steps, sends again.
    SqliteStatement latest(db_,
                           "SELECT b.id FROM batches b WHERE b.installation_id = ? AND b.id < ? AND "
                           "(EXISTS(SELECT 1 FROM flows f WHERE f.batch_id = b.id) OR "
                           "EXISTS(SELECT 1 FROM batch_records r WHERE r.batch_id = b.id AND "
                           "r.kind = 'flow')) ORDER BY b.id DESC LIMIT 1");
    if (latest.bind(1, installation_).bind(2, batchId_).step()) anchor_ = latest.integer(0);
    latest.reset();
  }
  std::map<std::string, std::deque<std::int64_t>, std::less<>> held;  // steps the anchor carried
  if (anchor_ != 0) {
    SqliteStatement steps(db_,
                          "SELECT step, id FROM flows WHERE batch_id = ?1 UNION ALL "
                          "SELECT f.step, f.id FROM batch_records r JOIN flows f ON f.id = r.record_id "
                          "WHERE r.batch_id = ?1 AND r.kind = 'flow' ORDER BY 2");
    steps.bind(1, anchor_);
    while (steps.step()) held[steps.text(0)].push_back(steps.integer(1));
    steps.reset();
  }
  SqliteStatement& insert = statement(
      insertFlow_, "INSERT INTO flows(installation_id, batch_id, step) VALUES(?, ?, ?)");
  CollectorRecordSpool::Reader steps(batch.steps);
  CollectorRecord step;
  while (steps.next(step)) {
    auto it = held.find(step.name);
    if (it != held.end() && !it->second.empty()) {
      link("flow", it->second.front());
      it->second.pop_front();
      continue;
    }
    insert.bind(1, installation_).bind(2, batchId_).bind(3, step.name).run();
  }
}

void CollectorBatchWriter::link(const char* kind, std::int64_t recordId) {
  statement(link_, "INSERT OR IGNORE INTO batch_records(batch_id, kind, record_id) VALUES(?, ?, ?)")
      .bind(1, batchId_)
      .bind(2, kind)
      .bind(3, recordId)
      .run();
}

}  // namespace vexora::collector
