/*
 * Turns the optional id list into store keys in list order, dropping temporary ids and ids of
 * other entities; no list yields nullopt.
 */
#include "platform/FetchRequest.hpp"

namespace vexora::platform {

std::optional<std::vector<std::int64_t>> FetchRequest::primaryKeys() const {
  if (!objectIDs) return std::nullopt;
  std::vector<std::int64_t> keys;
  keys.reserve(objectIDs->size());
  for (const auto& id : *objectIDs) {
    if (id.entityName == entityName && !id.isTemporaryID()) keys.push_back(id.primaryKey);
  }
  return keys;
}

}  // namespace vexora::platform
