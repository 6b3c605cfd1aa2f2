#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ManagedObjectID.hpp"

namespace vexora::platform {

// Which records of one entity a fetch or a batch delete takes. A plain value: copy it freely.
struct FetchRequest {
  explicit FetchRequest(std::string entity) : entityName(std::move(entity)) {}

  std::string entityName;
  // When present, only these records match; ids of other entities never do, an empty list
  // matches nothing, and a record stored later is never among them.
  std::optional<std::vector<ManagedObjectID>> objectIDs;
  // Whether a fetch also sees the context's unsaved inserts and changes (a batch delete, which
  // works in the store file, never does).
  bool includesPendingChanges = true;

  // The store keys of objectIDs that name records of this entity; nullopt when unrestricted.
  std::optional<std::vector<std::int64_t>> primaryKeys() const;
};

}  // namespace vexora::platform
