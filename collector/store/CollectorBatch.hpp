#pragma once

#include <string>

#include "store/CollectorRecordSpool.hpp"

namespace vexora::collector {

// A batch upload, checked whole, its records spooled.
struct CollectorBatch {
  // The records spill to files in `spoolFolder` (empty: the system's temporary folder).
  explicit CollectorBatch(const std::string& spoolFolder = "")
      : records(spoolFolder), steps(spoolFolder) {}

  // Canonical text of "time", "user", "application", "device", "windows", "campaign", "misc".
  std::string context;
  // Digest of the context and every list in order: a body sent again unchanged has the same.
  CollectorRecord::Digest identity{};
  CollectorRecordSpool records;  // events and sessions, as they came
  CollectorRecordSpool steps;
};

}  // namespace vexora::collector
