#pragma once
#include <map>
#include <string>
#include <vector>

namespace vexora::test {

struct ChildResult {
  int exitCode = -1;   // -1 when it could not run or did not exit normally
  std::string output;  // everything it wrote to standard output
};

#ifdef VEXORA_BINARY_DIR
// The path of a helper program built from tests/helpers/<name>.cpp (test programs only).
inline std::string helperPath(const std::string& name) {
  return std::string(VEXORA_BINARY_DIR) + "/tests/" + name;
}
#endif

// Runs a program to its end with the given arguments (argv[0] is the program) and environment
// changes (an empty value removes the variable); standard error is inherited.
ChildResult runChild(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& environment = {});

// This process's environment with the changes made (an empty value removes the variable), as
// "name=value" entries for a child.
std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& changes);

// The texts as a null-ended array for exec's argv or envp; valid while `texts` is left unchanged.
std::vector<char*> execArray(std::vector<std::string>& texts);

// Everything read from a descriptor up to the end of its input.
std::string readToEnd(int fd);

// The "name=value" lines of a child's output (other lines are skipped; a later name wins).
std::map<std::string, std::string> outputFields(const std::string& output);

}  // namespace vexora::test
