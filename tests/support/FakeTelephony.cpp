/*
 * Holds an optional carrier under a mutex. Every provider read, even one returning none, bumps
 * reads_, which is mutable so the const getter can count.
 */
#include "support/FakeTelephony.hpp"

#include <utility>

namespace vexora::test {

void FakeTelephony::setCarrier(std::optional<platform::Carrier> carrier) {
  std::lock_guard<std::mutex> lock(mutex_);
  carrier_ = std::move(carrier);
}

int FakeTelephony::reads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reads_;
}

std::optional<platform::Carrier> FakeTelephony::subscriberCellularProvider() const {
  std::lock_guard<std::mutex> lock(mutex_);
  ++reads_;
  return carrier_;
}

}  // namespace vexora::test
