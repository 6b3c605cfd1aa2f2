/*
 * Encodes records as a flat byte stream in a CollectorBodySpool: a kind byte, then for a step its
 * name, otherwise the identity digest, a repeatable byte, count and five texts, each text prefixed
 * by a 32-bit length, all in native byte order. write() gathers bytes in pending_ and hands them
 * on a block at a time. A Reader flushes first, so it sees every record appended, and decodes
 * exactly count_ records.
 */
#include "store/CollectorRecordSpool.hpp"

#include <stdexcept>
#include <string_view>

namespace vexora::collector {

void CollectorRecordSpool::write(const void* data, std::size_t length) {
  // Gathered, so a spilled spool costs one write per block rather than one per field.
  pending_.append(static_cast<const char*>(data), length);
  if (pending_.size() >= kBlockBytes) flush();
}

void CollectorRecordSpool::flush() {
  bytes_->append(pending_);
  pending_.clear();
}

void CollectorRecordSpool::writeText(const std::string& text) {
  const auto length = static_cast<std::uint32_t>(text.size());
  write(&length, sizeof length);
  write(text.data(), text.size());
}

void CollectorRecordSpool::append(const CollectorRecord& record) {
  const auto kind = static_cast<std::uint8_t>(record.kind);
  write(&kind, 1);
  if (record.kind == CollectorRecord::Kind::step) {
    writeText(record.name);
  } else {
    const std::uint8_t repeatable = record.repeatable ? 1 : 0;
    write(record.identity.data(), record.identity.size());
    write(&repeatable, 1);
    write(&record.count, sizeof record.count);
    for (const std::string* text :
         {&record.name, &record.date, &record.time, &record.duration, &record.params}) {
      writeText(*text);
    }
  }
  ++count_;
}

CollectorRecordSpool::Reader::Reader(CollectorRecordSpool& spool)
    : in_((spool.flush(), spool.bytes_->read())), left_(spool.count_) {}

bool CollectorRecordSpool::Reader::read(void* out, std::size_t length) {
  if (length == 0) return true;
  // Straight from the buffer: the stream's checks at every field were a good part of the time
  // the writer spent on a record.
  return in_.rdbuf()->sgetn(static_cast<char*>(out), static_cast<std::streamsize>(length)) ==
         static_cast<std::streamsize>(length);
}

bool CollectorRecordSpool::Reader::readText(std::string& out) {
  std::uint32_t length = 0;
  if (!read(&length, sizeof length)) return false;
  out.resize(length);
  return read(out.data(), length);
}

// left_ counts down from count_; every kind other than step is read with the event and session
// layout, as append wrote it.
bool CollectorRecordSpool::Reader::next(CollectorRecord& record) {
  if (left_ == 0) return false;
  std::uint8_t kind = 0;
  bool ok = read(&kind, 1);
  record.kind = static_cast<CollectorRecord::Kind>(kind);
  if (ok && record.kind == CollectorRecord::Kind::step) {
    ok = readText(record.name);
  } else if (ok) {
    std::uint8_t repeatable = 0;
    ok = read(record.identity.data(), record.identity.size()) && read(&repeatable, 1) &&
         read(&record.count, sizeof record.count) && readText(record.name) &&
         readText(record.date) && readText(record.time) && readText(record.duration) &&
         readText(record.params);
    record.repeatable = repeatable != 0;
  }
  // A stream that ends inside the counted records throws; false is returned only once all count_
  // have been read.
  if (!ok) throw std::runtime_error("a batch's temporary file ended early");
  --left_;
  return true;
}

}  // namespace vexora::collector
