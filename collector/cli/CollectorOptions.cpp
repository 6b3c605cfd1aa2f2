/*
 * Parses one command's options in a single left-to-right pass into a name-to-value map. It accepts
 * "--name=value", "--name value" and a help flag, and stops at the first bad argument, giving its
 * reason.
 */
#include "cli/CollectorOptions.hpp"

namespace vexora::collector {

std::optional<CollectorOptions> CollectorOptions::parse(
    const std::vector<std::string>& args, const std::set<std::string, std::less<>>& known,
    std::string& error) {
  CollectorOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.help_ = true;
      continue;
    }
    // Anything without a leading "--" is rejected, including a lone "-x" other than "-h".
    if (arg.rfind("--", 0) != 0) {
      error = "unexpected argument: " + arg;
      return std::nullopt;
    }
    std::string name = arg.substr(2);
    std::optional<std::string> value;
    // The split is at the first '=', so "--a=b=c" gives name "a" and value "b=c".
    if (const std::size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (known.find(name) == known.end()) {
      error = "unknown option: --" + name;
      return std::nullopt;
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        error = "missing value for --" + name;
        return std::nullopt;
      }
      // The next argument is taken as the value even if it starts with "--".
      value = args[++i];
    }
    // A repeated option keeps its last value.
    options.values_[name] = *value;
  }
  return options;
}

std::optional<std::string> CollectorOptions::value(std::string_view name) const {
  const auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::string CollectorOptions::valueOr(std::string_view name, std::string fallback) const {
  return value(name).value_or(std::move(fallback));
}

}  // namespace vexora::collector
