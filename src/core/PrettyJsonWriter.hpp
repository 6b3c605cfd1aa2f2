#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vexora {

// Appends JSON text laid out exactly as nlohmann::json::dump(2, ' ', false, replace) lays it out
// (members in key order, two-space indent, invalid UTF-8 as U+FFFD), without building JSON values
// for the common cases. `indent` is the indent of the line the value starts on.
class PrettyJsonWriter {
 public:
  explicit PrettyJsonWriter(std::string& out) : out_(out) {}

  void string(std::string_view text);
  void integer(std::int64_t number);
  void value(const nlohmann::json& value, unsigned indent);
  // A list of objects archived as compact JSON text, as json::parse would read it and value()
  // write it; an empty list when the text does not parse or is not a list of objects.
  void archivedList(std::string_view compact, unsigned indent);
  void newline(unsigned indent);

 private:
  class Canonical;

  std::string& out_;
};

}  // namespace vexora
