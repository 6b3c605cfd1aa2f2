/*
 * Keeps records as a binary stream, in memory until it grows past kMemoryBytes and after that in
 * an anonymous temporary file. append() writes a kind byte. For a step it then writes only the
 * name; for any other kind it writes the identity, a repeatable byte, the count and five
 * length-prefixed texts. Reader replays count_ records from the start in the same layout, so
 * append and next must match field for field. The Reader constructor flushes and rewinds the file,
 * so it belongs after the last append.
 */
#include "CollectorRecordSpool.hpp"

#include <stdexcept>
#include <utility>

namespace vexora::collector {
namespace {

// A zero length writes nothing, so an empty text adds only its prefix. A short write throws.
void writeFile(std::FILE* file, const void* data, std::size_t length) {
  if (length != 0 && std::fwrite(data, 1, length, file) != length) {
    throw std::runtime_error("cannot write a batch to its temporary file");
  }
}

}  // namespace

CollectorRecordSpool::~CollectorRecordSpool() {
  if (file_ != nullptr) std::fclose(file_);
}

// The source is left with no file and a zero count, so its destructor closes nothing and a Reader
// on it yields no records.
CollectorRecordSpool::CollectorRecordSpool(CollectorRecordSpool&& other) noexcept
    : memory_(std::move(other.memory_)),
      file_(std::exchange(other.file_, nullptr)),
      count_(std::exchange(other.count_, 0)) {}

void CollectorRecordSpool::write(const void* data, std::size_t length) {
  if (file_ != nullptr) {
    writeFile(file_, data, length);
    return;
  }
  memory_.append(static_cast<const char*>(data), length);
  // Once the bytes in memory pass kMemoryBytes, all of them move to a new temporary file. Memory
  // is freed by swapping with an empty string, and every later write goes straight to the file.
  if (memory_.size() <= kMemoryBytes) return;
  file_ = std::tmpfile();  // already unlinked: nothing is left behind, even after a crash
  if (file_ == nullptr) throw std::runtime_error("cannot make a temporary file for a batch");
  writeFile(file_, memory_.data(), memory_.size());
  std::string().swap(memory_);
}

void CollectorRecordSpool::writeText(const std::string& text) {
  // A 4-byte length in native byte order comes before the text's bytes.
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
    : spool_(spool), left_(spool.count_) {
  // Flushing pushes buffered writes into the file before the seek to its start. In memory, reading
  // simply starts at offset_ 0.
  if (spool_.file_ != nullptr &&
      (std::fflush(spool_.file_) != 0 || std::fseek(spool_.file_, 0, SEEK_SET) != 0)) {
    throw std::runtime_error("cannot read a batch back from its temporary file");
  }
}

bool CollectorRecordSpool::Reader::read(void* out, std::size_t length) {
  if (length == 0) return true;
  if (spool_.file_ != nullptr) return std::fread(out, 1, length, spool_.file_) == length;
  // A request past the end of memory fails instead of reading beyond it.
  if (spool_.memory_.size() - offset_ < length) return false;
  spool_.memory_.copy(static_cast<char*>(out), length, offset_);
  offset_ += length;
  return true;
}

bool CollectorRecordSpool::Reader::readText(std::string& out) {
  std::uint32_t length = 0;
  if (!read(&length, sizeof length)) return false;
  // out is resized to the stored length first, so a zero length gives an empty text.
  out.resize(length);
  return read(out.data(), length);
}

bool CollectorRecordSpool::Reader::next(CollectorRecord& record) {
  // left_ limits reading to the number of appended records, so the end is known without probing
  // for end of file.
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
  // A short read means fewer bytes than the count promised. It throws, so a false return always
  // means a clean end.
  if (!ok) throw std::runtime_error("a batch's temporary file ended early");
  --left_;
  return true;
}

}  // namespace vexora::collector
