/*
 * Appends each logged message as an owned string under a mutex; lines returns a copy in logging
 * order.
 */
#include "support/FakeSystemLog.hpp"

namespace vexora::test {

void FakeSystemLog::log(std::string_view message) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.emplace_back(message);
}

std::vector<std::string> FakeSystemLog::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

}  // namespace vexora::test
