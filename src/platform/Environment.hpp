#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vexora::platform {

// The process environment. Thread-safe for reading.
class Environment {
 public:
  virtual ~Environment() = default;
  static Environment& process();

  // The variable's value as set, untrimmed; nullopt when the variable is not set.
  virtual std::optional<std::string> value(std::string_view name) const = 0;
};

}  // namespace vexora::platform
