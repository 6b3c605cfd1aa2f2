/*
 * Renders a store error's user info as one-line JSON.
 */
#include "platform/StoreError.hpp"

#include <nlohmann/json.hpp>

namespace vexora::platform {

std::string StoreError::userInfoDescription() const {
  nlohmann::json info = nlohmann::json::object();
  for (const auto& [key, value] : userInfo) info[key] = value;
  // Invalid UTF-8 is replaced rather than thrown on.
  return info.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vexora::platform
