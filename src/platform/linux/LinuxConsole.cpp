#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/Console.hpp"
#include "platform/Platform.hpp"

namespace vexora::platform {

namespace {

// Where the lines go, from VEXORA_CONSOLE, read once: "stdout" (also when unset or empty),
// "stderr" or "off". A host whose standard output is data moves them or silences them.
std::FILE* destinationFromEnvironment() {
  const char* value = std::getenv("VEXORA_CONSOLE");
  const std::string_view text = value ? value : "";
  if (text.empty() || text == "stdout") return stdout;
  if (text == "stderr") return stderr;
  if (text == "off") return nullptr;
  // Not on stdout: whoever set the value meant to keep the lines off it.
  std::fprintf(
      stderr,
      "vexora: VEXORA_CONSOLE \"%s\" is not stdout, stderr or off; console lines go to stdout\n",
      value);
  return stdout;
}

// The lock keeps lines of different threads apart; the flush makes each line visible at once,
// even when the stream is a pipe and the process later ends by exit().
class LinuxConsole final : public Console {
 public:
  void printLine(std::string_view line) override {
    if (!out_) return;
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    std::lock_guard<std::mutex> lock(mutex_);
    std::fwrite(whole.data(), 1, whole.size(), out_);
    std::fflush(out_);
  }

 private:
  std::FILE* const out_ = destinationFromEnvironment();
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
