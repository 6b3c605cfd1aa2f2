#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/EntityDescription.hpp"

namespace vexora::platform {

// The entities a store holds, loaded from a model resource. Immutable and thread-safe once loaded.
//
// The resource is JSON: {"name": N, "entities": [{"name": E, "class": C, "attributes":
// [{"name": A, "type": "text" | "date" | "transformable"}, ...]}, ...]}. Entity and attribute
// names become table and column names, so only plain identifiers are accepted.
class ManagedObjectModel {
 public:
  // The model of a resource text; null, with `error` saying why, when it is unreadable or invalid.
  static std::shared_ptr<const ManagedObjectModel> load(std::string_view resource,
                                                        std::string& error);

  const std::vector<EntityDescription>& entities() const { return entities_; }
  // The entity of that name, or null.
  const EntityDescription* entity(std::string_view entityName) const;

 private:
  ManagedObjectModel() = default;

  std::vector<EntityDescription> entities_;
};

}  // namespace vexora::platform
