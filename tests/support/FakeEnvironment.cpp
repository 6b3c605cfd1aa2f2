/*
 * Stores the variables a test sets in a map under one mutex. Setting an existing name overwrites
 * it, unsetting an absent name does nothing, and value returns empty for any unset name.
 */
#include "support/FakeEnvironment.hpp"

namespace vexora::test {

void FakeEnvironment::set(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  variables_[name] = value;
}

void FakeEnvironment::unset(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  variables_.erase(name);
}

std::optional<std::string> FakeEnvironment::value(std::string_view name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = variables_.find(name);
  if (it == variables_.end()) return std::nullopt;
  return it->second;
}

}  // namespace vexora::test
