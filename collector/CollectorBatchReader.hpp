#pragma once
#include <cstddef>
#include <istream>
#include <optional>
#include <string>

#include "CollectorError.hpp"
#include "CollectorRecordSpool.hpp"

namespace vexora::collector {

// A batch upload, checked whole, its records spooled.
struct CollectorBatch {
  // Canonical text of "time", "user", "application", "device", "windows", "campaign", "misc".
  std::string context;
  // Digest of the context and every list in order: a body sent again unchanged has the same.
  CollectorRecord::Digest identity{};
  CollectorRecordSpool records;  // events and sessions, as they came
  CollectorRecordSpool steps;
};

// Reads a batch body as it streams in, one record at a time, without ever holding the body or a
// tree of it: memory stays flat however long the backlog. Each record is checked, given its
// identity and spooled; a body that turns out malformed or wrongly shaped anywhere gives nothing.
class CollectorBatchReader {
 public:
  // Largest single record or context member, counted in the texts it holds.
  static constexpr std::size_t kMaxValueBytes = 1u << 20;

  static std::optional<CollectorBatch> read(std::istream& body, CollectorError& error);
};

}  // namespace vexora::collector
