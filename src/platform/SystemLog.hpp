#pragma once
#include <string_view>

namespace vexora::platform {

// The system log, for lines meant for the device's log rather than the developer's console.
// Thread-safe.
class SystemLog {
 public:
  virtual ~SystemLog() = default;
  static SystemLog& shared();

  // Writes one message; the text is never read as a format.
  virtual void log(std::string_view message) = 0;
};

}  // namespace vexora::platform
