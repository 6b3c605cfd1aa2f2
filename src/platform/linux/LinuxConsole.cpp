#include <cstdio>
#include <mutex>
#include <string>

#include "platform/Console.hpp"
#include "platform/Platform.hpp"

namespace vexora::platform {

namespace {

// Standard output. The lock keeps lines of different threads apart; the flush makes each line
// visible at once, even when stdout is a pipe and the process later ends by exit().
class LinuxConsole final : public Console {
 public:
  void printLine(std::string_view line) override {
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    std::lock_guard<std::mutex> lock(mutex_);
    std::fwrite(whole.data(), 1, whole.size(), stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

Console& defaultConsole() {
  static auto* console = new LinuxConsole;
  return *console;
}

}  // namespace

Console& Platform::console() { return pick(&Overrides::console, &defaultConsole); }

Console& Console::standard() { return Platform::console(); }

}  // namespace vexora::platform
