#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace vexora {

// The context a configuration request carries.
class VXContextRecords {
 public:
  // {"time", "device", "user", "application" (for the app key), "referrer"}, each record built
  // afresh, in that order.
  static nlohmann::json forConfiguration(const std::string& appKey);
};

}  // namespace vexora
