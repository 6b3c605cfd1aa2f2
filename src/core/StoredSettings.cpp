/*
 * Reads and writes the platform user defaults, keeping every value the library writes as a JSON
 * string. A read that finds another type logs a console line and gives "". Writing a dictionary
 * stores each entry as its own key.
 */
#include "core/StoredSettings.hpp"

#include "platform/Console.hpp"
#include "platform/Platform.hpp"
#include "platform/UserDefaults.hpp"

namespace vexora {

using platform::Platform;

void setUserDefault(std::string_view key, std::string_view value) {
  Platform::userDefaults().setValue(key, nlohmann::json(std::string(value)));
}

std::string getUserDefault(std::string_view key) {
  const auto value = Platform::userDefaults().value(key);
  if (!value) return "";
  if (value->is_string()) return value->get<std::string>();
  Platform::console().printLine("vexora: the setting \"" + std::string(key) + "\" holds a " +
                                value->type_name() + ", not a text; it reads as empty");
  return "";
}

void setDictUserDefault(const nlohmann::json& dict) {
  if (!dict.is_object()) {
    Platform::console().printLine(
        std::string("vexora: settings to store must be a dictionary, not a ") + dict.type_name() +
        "; nothing stored");
    return;
  }
  for (const auto& [key, value] : dict.items()) {
    // Other values go in as compact JSON text, e.g. 5 as "5". The replace handler keeps dump from
    // throwing on invalid UTF-8.
    setUserDefault(key, value.is_string()
                            ? value.get_ref<const std::string&>()
                            : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
}

void removeUserDefault(std::string_view key) { Platform::userDefaults().removeObject(key); }

}  // namespace vexora
