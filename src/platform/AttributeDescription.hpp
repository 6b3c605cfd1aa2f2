#pragma once
#include <string>

namespace vexora::platform {

// What an attribute of an entity holds.
enum class AttributeType {
  text,           // a text
  date,           // a point in time
  transformable,  // one archived structured value (lists, dictionaries, texts, numbers)
};

// One attribute of an entity in an object model. Every attribute may be absent from a record.
struct AttributeDescription {
  std::string name;
  AttributeType type = AttributeType::text;
};

}  // namespace vexora::platform
