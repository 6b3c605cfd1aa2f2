/*
 * Prints JSON by walking the containers itself with a depth counter, while handing each scalar and
 * key to nlohmann's dump, so that escaping and number formatting match dump(-1).
 */
#include "core/BoundedJsonPrinter.hpp"

namespace vexora {

namespace {

using nlohmann::json;

std::string leaf(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// `depth` counts the containers around `value`; the recursion stops at kMaxDepth.
void write(const json& value, std::size_t depth, std::string& out) {
  if (!value.is_structured()) {
    out += leaf(value);
    return;
  }
  const bool object = value.is_object();
  // Empty containers print in full even below the depth limit, as dump would print them.
  if (value.empty()) {
    out += object ? "{}" : "[]";
    return;
  }
  // The root is depth 0, so with kMaxDepth 100 a non-empty container nested inside 100 others
  // prints as a marker.
  if (depth >= BoundedJsonPrinter::kMaxDepth) {
    out += object ? "{...}" : "[...]";
    return;
  }
  out += object ? '{' : '[';
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it != value.begin()) out += ',';
    if (object) {
      out += leaf(json(it.key()));
      out += ':';
    }
    write(it.value(), depth + 1, out);
  }
  out += object ? '}' : ']';
}

}  // namespace

std::string BoundedJsonPrinter::print(const json& value) {
  std::string out;
  write(value, 0, out);
  return out;
}

}  // namespace vexora
