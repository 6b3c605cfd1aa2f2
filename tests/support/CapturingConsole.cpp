/*
 * Stores each printed line in a vector guarded by one mutex. Every query copies or scans under
 * that same lock, so a line written from another thread is never seen half-added.
 */
#include "support/CapturingConsole.hpp"

#include <algorithm>

namespace vexora::test {

void CapturingConsole::printLine(std::string_view line) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.emplace_back(line);
}

std::vector<std::string> CapturingConsole::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool CapturingConsole::contains(std::string_view text) const { return count(text) > 0; }

// A line counts once however often it holds text, and an empty text matches every line.
std::size_t CapturingConsole::count(std::string_view text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(lines_.begin(), lines_.end(),
                    [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

void CapturingConsole::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

}  // namespace vexora::test
