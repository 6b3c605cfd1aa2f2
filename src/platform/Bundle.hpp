#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vexora::platform {

// The host application's bundle: its info dictionary and identifier. Thread-safe; the info
// dictionary is read once and fixed for the life of the process.
class Bundle {
 public:
  virtual ~Bundle() = default;
  // The bundle in force (Platform::bundle()).
  static Bundle& main();

  // "CFBundleIdentifier" of the info dictionary, when present and a text.
  virtual std::optional<std::string> bundleIdentifier() const = 0;
  // A value of the info dictionary as JSON (texts, numbers, Booleans, arrays, dictionaries);
  // nullopt when the key is absent or there is no info dictionary.
  virtual std::optional<nlohmann::json> infoValue(std::string_view key) const = 0;
};

}  // namespace vexora::platform
