#pragma once
#include <atomic>

#include "platform/Reachability.hpp"

namespace vexora::test {

// Reachability that the test sets; counts the checks. Thread-safe.
// Install with Platform::ScopedOverride scope({.reachability = &reachability});
class FakeReachability final : public platform::Reachability {
 public:
  explicit FakeReachability(bool reachable = true) : reachable_(reachable) {}

  void setReachable(bool reachable) { reachable_ = reachable; }
  bool isReachable() override {
    ++checks_;
    return reachable_;
  }
  int checks() const { return checks_; }

 private:
  std::atomic<bool> reachable_;
  std::atomic<int> checks_{0};
};

}  // namespace vexora::test
