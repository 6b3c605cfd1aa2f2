#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vexora {

// The library's only access to the standard user defaults. Every value it writes is a text, and
// the empty text means "not set". Callable from any thread; no failure reaches the caller.

// Stores `value` under `key`, replacing what was there.
void setUserDefault(std::string_view key, std::string_view value);
// The text under `key`; "" when nothing is stored or the stored value is not a text (the host
// application may keep its own values under the same keys).
std::string getUserDefault(std::string_view key);
// Stores every entry of a JSON object; an entry that is not a text is stored as its JSON text.
void setDictUserDefault(const nlohmann::json& dict);
// Removes `key`; the next read gives "".
void removeUserDefault(std::string_view key);

}  // namespace vexora
