#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "platform/SystemLog.hpp"

namespace vexora::test {

// Keeps system-log messages in memory. Thread-safe.
class FakeSystemLog final : public platform::SystemLog {
 public:
  void log(std::string_view message) override;
  std::vector<std::string> lines() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace vexora::test
