#pragma once
#include <string_view>

namespace vexora::platform {

// Diagnostic lines for the developer. Thread-safe; each line is written whole.
class Console {
 public:
  virtual ~Console() = default;
  // Writes the text and a line end.
  virtual void printLine(std::string_view line) = 0;
};

}  // namespace vexora::platform
