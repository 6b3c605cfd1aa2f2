#pragma once
#include <array>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>

#include "store/CollectorBodySpool.hpp"

namespace vexora::collector {

// One record of a batch, checked and ready to be written.
struct CollectorRecord {
  enum class Kind : std::uint8_t { event, session, step };
  using Digest = std::array<unsigned char, 32>;

  Kind kind = Kind::event;
  // SHA-256 of the kind, the canonical text and the place among equal records of the batch;
  // unused for steps.
  Digest identity{};
  // A session shorter than a second: a new visit can repeat its start second and duration.
  bool repeatable = false;
  std::int64_t count = 0;
  std::string name;  // a step's text
  std::string date;
  std::string time;
  std::string duration;
  std::string params;  // canonical text
};

// The records of one batch in the order they came, held in memory up to a bound and in an
// unnamed temporary file beyond it, so that a long backlog costs disk rather than memory.
// Written once, then read from the start any number of times. Not thread-safe.
class CollectorRecordSpool {
 public:
  static constexpr std::size_t kMemoryBytes = 4u << 20;

  // Beyond its memory the spool goes to an unnamed file in `folder` (empty: the system's
  // temporary folder).
  explicit CollectorRecordSpool(const std::string& folder = "")
      : bytes_(std::make_unique<CollectorBodySpool>(kMemoryBytes, folder)) {}

  // Throws std::runtime_error when the temporary file cannot be made or written.
  void append(const CollectorRecord& record);
  std::size_t size() const { return count_; }

  // Reads the records from the first on.
  class Reader {
   public:
    explicit Reader(CollectorRecordSpool& spool);
    // False after the last record.
    bool next(CollectorRecord& record);

   private:
    bool read(void* out, std::size_t length);
    bool readText(std::string& out);
    std::istream& in_;
    std::size_t left_;
  };

 private:
  static constexpr std::size_t kBlockBytes = 64u << 10;

  void write(const void* data, std::size_t length);
  void writeText(const std::string& text);
  void flush();

  std::string pending_;
  std::unique_ptr<CollectorBodySpool> bytes_;  // held apart, so a batch can move
  std::size_t count_ = 0;
};

}  // namespace vexora::collector
