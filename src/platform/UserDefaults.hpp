#pragma once
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vexora::platform {

// The application's persistent settings: key -> JSON value. Thread-safe; reads come from memory,
// writes go through to storage before the call returns. A storage failure never reaches the
// caller: the value is kept in memory for the life of the object and a console line says so.
class UserDefaults {
 public:
  virtual ~UserDefaults() = default;
  // The standard defaults of the host application (Platform::userDefaults()).
  static UserDefaults& standard();

  // Nothing stored gives nullopt.
  virtual std::optional<nlohmann::json> value(std::string_view key) const = 0;
  // Replaces what was stored under the key.
  virtual void setValue(std::string_view key, const nlohmann::json& value) = 0;
  // Removing an absent key does nothing.
  virtual void removeObject(std::string_view key) = 0;
};

}  // namespace vexora::platform
