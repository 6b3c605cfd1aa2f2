#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/Clock.hpp"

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

// The attribute type that holds values of T.
template <class T>
struct AttributeTypeOf;
template <>
struct AttributeTypeOf<std::string> {
  static constexpr AttributeType value = AttributeType::text;
};
template <>
struct AttributeTypeOf<WallTime> {
  static constexpr AttributeType value = AttributeType::date;
};
template <>
struct AttributeTypeOf<nlohmann::json> {
  static constexpr AttributeType value = AttributeType::transformable;
};

// An attribute named together with the C++ type of its values: how entity classes declare theirs.
template <class T>
struct Attribute {
  using Value = T;
  static constexpr AttributeType type = AttributeTypeOf<T>::value;
  std::string_view name;
};

}  // namespace vexora::platform
