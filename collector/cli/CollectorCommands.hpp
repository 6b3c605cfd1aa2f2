#pragma once
#include <string>
#include <vector>

namespace vexora::collector {

// The command line of vexora-collector: serve, add-app, set-misc, dump.
class CollectorCommands {
 public:
  // Runs the command named by args[0]; gives the exit status.
  static int run(const std::vector<std::string>& args);

 private:
  static int serve(const std::vector<std::string>& args);
  static int addApp(const std::vector<std::string>& args);
  static int setMisc(const std::vector<std::string>& args);
  static int dump(const std::vector<std::string>& args);
};

}  // namespace vexora::collector
