#pragma once
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Console.hpp"

namespace vexora::test {

// Keeps every console line in memory instead of printing it. Thread-safe.
// Install with Platform::ScopedOverride scope({.console = &console});
class CapturingConsole final : public platform::Console {
 public:
  void printLine(std::string_view line) override;

  // A copy of the lines written so far, in order.
  std::vector<std::string> lines() const;
  // Whether any line contains `text`.
  bool contains(std::string_view text) const;
  // How many lines contain `text`.
  std::size_t count(std::string_view text) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace vexora::test
