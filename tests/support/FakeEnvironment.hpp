#pragma once
#include <map>
#include <mutex>
#include <string>

#include "platform/Environment.hpp"

namespace vexora::test {

// A process environment holding only the variables a test sets. Thread-safe.
class FakeEnvironment final : public platform::Environment {
 public:
  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

  std::optional<std::string> value(std::string_view name) const override;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> variables_;
};

}  // namespace vexora::test
