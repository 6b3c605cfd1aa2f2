/*
 * Keeps the screen size in points and its scale under one mutex. nativeBounds multiplies both
 * sides by the scale, so 390 by 844 points at scale 3 gives 1170 by 2532.
 */
#include "support/FakeScreen.hpp"

namespace vexora::test {

FakeScreen::FakeScreen(double width, double height, double scale) { set(width, height, scale); }

void FakeScreen::set(double width, double height, double scale) {
  std::lock_guard<std::mutex> lock(mutex_);
  width_ = width;
  height_ = height;
  scale_ = scale;
}

platform::Rect FakeScreen::bounds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {0, 0, {width_, height_}};
}

double FakeScreen::nativeScale() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return scale_;
}

platform::Rect FakeScreen::nativeBounds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {0, 0, {width_ * scale_, height_ * scale_}};
}

}  // namespace vexora::test
