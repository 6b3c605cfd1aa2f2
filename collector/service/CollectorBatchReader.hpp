#pragma once
#include <cstddef>
#include <istream>
#include <optional>
#include <string>

#include "service/CollectorError.hpp"
#include "store/CollectorBatch.hpp"

namespace vexora::collector {

// Reads a batch body as it streams in, one record at a time, without ever holding the body or a
// tree of it: memory stays flat however long the backlog. Each record is checked, given its
// identity and spooled; a body that turns out malformed or wrongly shaped anywhere gives nothing.
class CollectorBatchReader {
 public:
  // Largest single record or context member, counted in the texts it holds.
  static constexpr std::size_t kMaxValueBytes = 1u << 20;

  struct Options {
    // Events, sessions and steps of one batch together; more is refused with 413 as it streams
    // in. A month offline with a busy app stays well under.
    std::size_t maxRecords = 10'000'000;
    // Where the records go once they pass the spool's memory (empty: the system's temporary
    // folder).
    std::string spoolFolder;
  };

  static std::optional<CollectorBatch> read(std::istream& body, CollectorError& error,
                                            const Options& options);
  static std::optional<CollectorBatch> read(std::istream& body, CollectorError& error);
};

}  // namespace vexora::collector
