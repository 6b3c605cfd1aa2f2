#pragma once
#include <cstdint>
#include <string>

namespace vexora::platform {

// Identity of a stored record: its entity and its key in the store. Keys are never reused, so an
// id never comes to name a record stored later. A temporary id (key 0) names a record not yet
// saved.
struct ManagedObjectID {
  std::string entityName;
  std::int64_t primaryKey = 0;

  bool isTemporaryID() const { return primaryKey == 0; }
  friend bool operator==(const ManagedObjectID&, const ManagedObjectID&) = default;
};

}  // namespace vexora::platform
