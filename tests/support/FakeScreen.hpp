#pragma once
#include <mutex>

#include "platform/Screen.hpp"

namespace vexora::test {

// A main screen with set values: 0 x 0 points at scale 1 until a test sets others. Thread-safe.
class FakeScreen final : public platform::Screen {
 public:
  FakeScreen() = default;
  // Bounds in points; the native bounds follow as points times scale.
  FakeScreen(double width, double height, double scale);

  void set(double width, double height, double scale);

  platform::Rect bounds() const override;
  double nativeScale() const override;
  platform::Rect nativeBounds() const override;

 private:
  mutable std::mutex mutex_;
  double width_ = 0;
  double height_ = 0;
  double scale_ = 1;
};

}  // namespace vexora::test
