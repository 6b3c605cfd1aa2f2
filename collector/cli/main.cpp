/*
 * Runs the command line minus the program name, and returns its exit status.
 */
#include "cli/CollectorCommands.hpp"

int main(int argc, char** argv) {
  return vexora::collector::CollectorCommands::run(std::vector<std::string>(argv + 1, argv + argc));
}
