#pragma once
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/Clock.hpp"

namespace vexora::platform {

// The value of one attribute of a managed object: absent, a text, a date or a transformable value.
using AttributeValue = std::variant<std::monostate, std::string, WallTime, nlohmann::json>;

}  // namespace vexora::platform
