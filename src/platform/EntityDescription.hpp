#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/AttributeDescription.hpp"

namespace vexora::platform {

// One entity of an object model: a kind of record with named attributes. Immutable once loaded.
struct EntityDescription {
  std::string name;
  // The managed-object class its records are made of; a generic ManagedObject when none of that
  // name is registered.
  std::string className;
  std::vector<AttributeDescription> attributes;

  // The attribute of that name, or null.
  const AttributeDescription* attribute(std::string_view attributeName) const;

  // A table or column name as SQLite compares it: ASCII letters without case.
  static std::string foldedName(std::string_view name);
};

}  // namespace vexora::platform
