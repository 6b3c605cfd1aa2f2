/*
 * Default Environment reading the process environment through getenv, reached by
 * Environment::process via Platform::environment.
 */
#include <cstdlib>
#include <string>

#include "platform/Environment.hpp"
#include "platform/Platform.hpp"

namespace vexora::platform {

namespace {

class LinuxEnvironment final : public Environment {
 public:
  std::optional<std::string> value(std::string_view name) const override {
    // The name is copied to get the NUL terminator a string_view may lack. The value is copied so
    // that later changes to the environment don't alter it.
    if (const char* v = std::getenv(std::string(name).c_str())) return std::string(v);
    return std::nullopt;
  }
};

Environment& defaultEnvironment() {
  static auto* environment = new LinuxEnvironment;
  return *environment;
}

}  // namespace

Environment& Platform::environment() { return pick(&Overrides::environment, &defaultEnvironment); }

Environment& Environment::process() { return Platform::environment(); }

}  // namespace vexora::platform
