#pragma once

namespace vexora::platform {

struct Size {
  double width = 0;
  double height = 0;
};

struct Rect {
  double x = 0;
  double y = 0;
  Size size;
};

// The main screen. Thread-safe; values may change while the process runs.
class Screen {
 public:
  virtual ~Screen() = default;
  // The screen in force (Platform::screen()).
  static Screen& main();

  // The screen's bounds in points.
  virtual Rect bounds() const = 0;
  // Physical pixels per point; never 0 (a machine without a screen reports 1).
  virtual double nativeScale() const = 0;
  // The screen's bounds in physical pixels.
  virtual Rect nativeBounds() const = 0;
};

}  // namespace vexora::platform
