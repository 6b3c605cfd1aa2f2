#pragma once
#include <string_view>

#include <nlohmann/json.hpp>

namespace vexora {

// Reads the collector's answers. The same as nlohmann::json::parse (same values, same errors,
// thrown as nlohmann::json::exception), except that an integer too wide for 64 bits keeps its
// digits as received, as a JSON string, where nlohmann would round it to a double. Such numbers
// are ids the collector assigns, and a rounded id names another user.
class AnswerJson {
 public:
  static nlohmann::json parse(std::string_view text);
};

}  // namespace vexora
