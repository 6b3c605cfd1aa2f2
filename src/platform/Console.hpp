#pragma once
#include <string_view>

namespace vexora::platform {

// Diagnostic lines for the developer. Thread-safe; each line is written whole, never interleaved
// with another thread's line.
class Console {
 public:
  virtual ~Console() = default;
  // The console in force (Platform::console()).
  static Console& standard();

  // Writes the text and a line end.
  virtual void printLine(std::string_view line) = 0;
};

}  // namespace vexora::platform
