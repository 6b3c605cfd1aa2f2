#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/AttributeDescription.hpp"

namespace vexora::platform {

// One entity of an object model: a kind of record with named attributes. Immutable once loaded.
struct EntityDescription {
  std::string name;
  // The managed-object class the model names for the entity.
  std::string managedObjectClassName;
  std::vector<AttributeDescription> attributes;

  // The attribute of that name, or null.
  const AttributeDescription* attribute(std::string_view attributeName) const;
};

}  // namespace vexora::platform
