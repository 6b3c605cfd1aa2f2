/*
 * Writes messages to the system log under the user facility at notice level, through one instance
 * made on first use and never deleted.
 */
#include <syslog.h>

#include <string>

#include "platform/Platform.hpp"
#include "platform/SystemLog.hpp"

namespace vexora::platform {

namespace {

class LinuxSystemLog final : public SystemLog {
 public:
  void log(std::string_view message) override {
    // Copied so that it ends in a null character. Passing it through "%s" keeps any percent signs
    // in the message from being read as conversions.
    const std::string text(message);
    ::syslog(LOG_USER | LOG_NOTICE, "%s", text.c_str());
  }
};

SystemLog& defaultSystemLog() {
  static auto* log = new LinuxSystemLog;
  return *log;
}

}  // namespace

SystemLog& Platform::systemLog() { return pick(&Overrides::systemLog, &defaultSystemLog); }

SystemLog& SystemLog::shared() { return Platform::systemLog(); }

}  // namespace vexora::platform
