#pragma once
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace vexora {

// Compact JSON text for console lines and texts made from answers. nlohmann's dump() recurses
// once per level, so an answer nested deeply enough overflows the stack; this printer writes
// what dump(-1) writes for the first kMaxDepth levels and a marker ("[...]" or "{...}") for each
// non-empty array or object below them. Texts that are not valid UTF-8 get U+FFFD.
class BoundedJsonPrinter {
 public:
  static constexpr std::size_t kMaxDepth = 100;

  static std::string print(const nlohmann::json& value);
};

}  // namespace vexora
