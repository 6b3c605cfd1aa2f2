#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vexora::collector {

// The "--name value" (or "--name=value") options of one command, and "--help".
class CollectorOptions {
 public:
  // Reads `args`; only the names in `known` are accepted. Nothing, with the reason in `error`,
  // for an unknown name, a missing value or a stray argument.
  static std::optional<CollectorOptions> parse(const std::vector<std::string>& args,
                                               const std::set<std::string, std::less<>>& known,
                                               std::string& error);

  bool help() const { return help_; }
  std::optional<std::string> value(std::string_view name) const;
  std::string valueOr(std::string_view name, std::string fallback) const;

 private:
  std::map<std::string, std::string, std::less<>> values_;
  bool help_ = false;
};

}  // namespace vexora::collector
