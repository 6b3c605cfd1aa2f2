/*
 * Stores one parsed batch in SQLite so that records sent again are kept once. write() first looks
 * up the batch identity, a digest of the whole canonical body, and returns at once if this
 * installation already has it. Otherwise it inserts the batch row, keeps each event and session
 * under its digest identity, and links each one to the batch. keepRecord raises anchor_ whenever a
 * record was already held, and writeFlows then reuses that anchor batch's steps before inserting
 * new ones. Statements are prepared on first use in member slots and reused, and all work runs
 * inside the caller's transaction.
 */
#include "CollectorBatchWriter.hpp"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <deque>
#include <map>
#include <stdexcept>

#include "SqliteStatement.hpp"

namespace vexora::collector {
namespace {

using nlohmann::json;

// Hex SHA-256 of kind, canonical text and occurrence, joined by newlines. The same event text with
// occurrence 0 and with occurrence 1 gives two different identities. A failed digest throws
// SqliteError, like a database failure.
std::string digest(std::string_view kind, std::string_view canonical, int occurrence) {
  const std::string text =
      std::string(kind) + '\n' + std::string(canonical) + '\n' + std::to_string(occurrence);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), md, &length, EVP_sha256(), nullptr) != 1) {
    throw SqliteError("digest failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // Each byte becomes two lowercase hex digits, high nibble first, so a 32-byte SHA-256 result
    // gives 64 characters.
    hex.push_back(kHex[md[i] >> 4]);
    hex.push_back(kHex[md[i] & 15]);
  }
  return hex;
}

}  // namespace

CollectorBatchWriter::CollectorBatchWriter(sqlite3* db, std::int64_t installation,
                                           std::int64_t receivedAt)
    : db_(db), installation_(installation), receivedAt_(receivedAt) {}

// The first call with an empty slot prepares the SQL. Later calls return that same statement and
// ignore `sql`, so each slot must always be used with one text.
SqliteStatement& CollectorBatchWriter::statement(std::unique_ptr<SqliteStatement>& slot,
                                                 const char* sql) {
  if (!slot) slot = std::make_unique<SqliteStatement>(db_, sql);
  return *slot;
}

void CollectorBatchWriter::write(const BatchPayload& batch) {
  // Kind "batch" with occurrence 0 keeps a batch identity apart from any record identity, even for
  // equal text.
  const std::string identity = digest("batch", batch.canonical, 0);
  SqliteStatement known(db_, "SELECT 1 FROM batches WHERE installation_id = ? AND identity = ?");
  // A row for this installation and identity means an exact resend, so nothing more is written,
  // not even last_seen_at.
  const bool resent = known.bind(1, installation_).bind(2, identity).step();
  known.reset();
  if (resent) return;

  SqliteStatement(db_,
                  "INSERT INTO batches(installation_id, identity, received_at, context) "
                  "VALUES(?, ?, ?, ?)")
      .bind(1, installation_)
      .bind(2, identity)
      .bind(3, receivedAt_)
      .bind(4, CollectorPayload::canonical(batch.context))
      .run();
  // keepRecord, writeFlows and link all read batchId_, so it must be set before any record is
  // kept.
  batchId_ = sqlite3_last_insert_rowid(db_);

  // The "e" and "s" prefixes count an event and a session with equal text separately. The
  // post-increment passes 0 for the first copy, then 1 for the second, and so on.
  std::map<std::string, int> seen;  // equal records within this batch are told apart by place
  for (const json& event : batch.events) {
    link("event", keepRecord("event", event, seen["e" + CollectorPayload::canonical(event)]++));
  }
  for (const json& session : batch.sessions) {
    link("session",
         keepRecord("session", session, seen["s" + CollectorPayload::canonical(session)]++));
  }
  // Flows come after events and sessions because writeFlows reads the anchor_ that keepRecord
  // sets.
  writeFlows(batch);

  SqliteStatement(db_, "UPDATE installations SET last_seen_at = ? WHERE id = ?")
      .bind(1, receivedAt_)
      .bind(2, installation_)
      .run();
}

// record.at and get throw when a member is missing or has another type, which ends the whole
// write.
std::int64_t CollectorBatchWriter::keepRecord(const char* kind, const json& record,
                                              int occurrence) {
  const bool isEvent = std::string_view(kind) == "event";
  const std::string identity = digest(kind, CollectorPayload::canonical(record), occurrence);
  if (isEvent) {
    statement(insertEvent_,
              "INSERT INTO events(installation_id, identity, batch_id, name, date, time, "
              "duration, count, params) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?) "
              "ON CONFLICT(installation_id, identity) DO NOTHING")
        .bind(1, installation_)
        .bind(2, identity)
        .bind(3, batchId_)
        .bind(4, record.at("name").get<std::string>())
        .bind(5, record.at("date").get<std::string>())
        .bind(6, record.at("time").get<std::string>())
        .bind(7, record.at("duration").get<std::string>())
        .bind(8, record.at("count").get<std::int64_t>())
        .bind(9, CollectorPayload::canonical(record.at("params")))
        .run();
  } else {
    statement(insertSession_,
              "INSERT INTO sessions(installation_id, identity, batch_id, date, time, "
              "duration) VALUES(?, ?, ?, ?, ?, ?) "
              "ON CONFLICT(installation_id, identity) DO NOTHING")
        .bind(1, installation_)
        .bind(2, identity)
        .bind(3, batchId_)
        .bind(4, record.at("date").get<std::string>())
        .bind(5, record.at("time").get<std::string>())
        .bind(6, record.at("duration").get<std::string>())
        .run();
  }
  // One changed row means the insert happened and the new row id is the record's id. Zero means ON
  // CONFLICT skipped the insert, so the existing row has to be looked up.
  if (sqlite3_changes(db_) == 1) return sqlite3_last_insert_rowid(db_);

  SqliteStatement& find =
      isEvent ? statement(findEvent_, "SELECT id FROM events WHERE installation_id = ? AND identity = ?")
              : statement(findSession_,
                          "SELECT id FROM sessions WHERE installation_id = ? AND identity = ?");
  if (!find.bind(1, installation_).bind(2, identity).step()) {
    throw SqliteError("record vanished inside its transaction");
  }
  const std::int64_t id = find.integer(0);
  find.reset();
  // A held record's newest linked batch is a candidate anchor, and anchor_ keeps the largest such
  // batch id across all records of this batch.
  SqliteStatement& carried = statement(
      lastCarrier_, "SELECT MAX(batch_id) FROM batch_records WHERE kind = ? AND record_id = ?");
  // MAX over no rows gives NULL, so a held record never linked to a batch leaves anchor_
  // unchanged.
  if (carried.bind(1, kind).bind(2, id).step() && !carried.isNull(0)) {
    anchor_ = std::max(anchor_, carried.integer(0));
  }
  carried.reset();
  return id;
}

// held maps each step text to the ids the anchor batch linked for it, oldest first. Each incoming
// step with an id left is linked to that id and uses it up, and every other step is inserted.
// Example: anchor steps a, b, a and incoming a, a, c link the two held a rows, and only c is
// inserted.
void CollectorBatchWriter::writeFlows(const BatchPayload& batch) {
  std::map<std::string, std::deque<std::int64_t>, std::less<>> held;  // steps the anchor carried
  // anchor_ 0 means no record of this batch was held before, so every step counts as new.
  if (anchor_ != 0) {
    SqliteStatement steps(db_,
                          "SELECT f.step, f.id FROM batch_records r JOIN flows f ON f.id = r.record_id "
                          "WHERE r.batch_id = ? AND r.kind = 'flow' ORDER BY f.id");
    steps.bind(1, anchor_);
    while (steps.step()) held[steps.text(0)].push_back(steps.integer(1));
    steps.reset();
  }
  SqliteStatement& insert = statement(
      insertFlow_, "INSERT INTO flows(installation_id, batch_id, step) VALUES(?, ?, ?)");
  for (const std::string& step : batch.flows) {
    auto it = held.find(step);
    if (it != held.end() && !it->second.empty()) {
      link("flow", it->second.front());
      it->second.pop_front();
      continue;
    }
    insert.bind(1, installation_).bind(2, batchId_).bind(3, step).run();
    link("flow", sqlite3_last_insert_rowid(db_));
  }
}

// Adds the record to this batch. OR IGNORE drops a link the table's constraints refuse instead of
// throwing.
void CollectorBatchWriter::link(const char* kind, std::int64_t recordId) {
  statement(link_, "INSERT OR IGNORE INTO batch_records(batch_id, kind, record_id) VALUES(?, ?, ?)")
      .bind(1, batchId_)
      .bind(2, kind)
      .bind(3, recordId)
      .run();
}

}  // namespace vexora::collector
