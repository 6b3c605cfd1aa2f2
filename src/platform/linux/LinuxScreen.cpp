#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/Console.hpp"
#include "platform/Platform.hpp"
#include "platform/Screen.hpp"

namespace vexora::platform {

namespace {

struct ScreenConfig {
  double width = 0;
  double height = 0;
  double scale = 1;
};

bool readNumber(std::string_view text, double& out) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && std::isfinite(out);
}

// "<width>x<height>@<scale>", width and height in points, e.g. "375x812@3".
bool parseScreen(std::string_view text, ScreenConfig& out) {
  const auto x = text.find('x');
  const auto at = text.find('@');
  if (x == std::string_view::npos || at == std::string_view::npos || at < x) return false;
  ScreenConfig c;
  if (!readNumber(text.substr(0, x), c.width) ||
      !readNumber(text.substr(x + 1, at - x - 1), c.height) ||
      !readNumber(text.substr(at + 1), c.scale)) {
    return false;
  }
  if (c.width < 0 || c.height < 0 || c.scale <= 0) return false;
  out = c;
  return true;
}

// A Linux machine has no main screen of its own: it reports 0 x 0 at scale 1 unless the host
// describes one in VEXORA_SCREEN, read once; an empty setting describes none.
class LinuxScreen final : public Screen {
 public:
  LinuxScreen() {
    const char* text = std::getenv("VEXORA_SCREEN");
    if (text && *text && !parseScreen(text, config_)) {
      Console::standard().printLine(
          std::string("VEXORA_SCREEN ignored, expected <width>x<height>@<scale>: ") + text);
    }
  }

  Rect bounds() const override { return {0, 0, {config_.width, config_.height}}; }
  double nativeScale() const override { return config_.scale; }
  Rect nativeBounds() const override {
    return {0, 0, {config_.width * config_.scale, config_.height * config_.scale}};
  }

 private:
  ScreenConfig config_;
};

Screen& defaultScreen() {
  static auto* screen = new LinuxScreen;
  return *screen;
}

}  // namespace

Screen& Platform::screen() { return pick(&Overrides::screen, &defaultScreen); }

Screen& Screen::main() { return Platform::screen(); }

}  // namespace vexora::platform
