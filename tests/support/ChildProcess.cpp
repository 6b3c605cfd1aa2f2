/*
 * Starts a program with posix_spawn and sends its standard output through a pipe, which the parent
 * reads to end-of-file before reaping the child; that output is then split into name=value fields.
 * childEnvironment and execArray build the envp and argv arrays, whose pointers stay valid only
 * while their string vectors live unchanged.
 */
#include "support/ChildProcess.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

extern char** environ;

namespace vexora::test {

std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (!changes.count(name)) envText.push_back(entry);
  }
  for (const auto& [name, value] : changes) {
    if (!value.empty()) envText.push_back(name + "=" + value);
  }
  return envText;
}

std::vector<char*> execArray(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::string readToEnd(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return text;
    }
  }
}

ChildResult runChild(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& environment) {
  ChildResult result;
  std::vector<std::string> envText = childEnvironment(environment);
  std::vector<std::string> args = argv;
  const std::vector<char*> envp = execArray(envText);
  const std::vector<char*> argp = execArray(args);

  int fds[2];
  // O_CLOEXEC keeps the pipe's own descriptors out of the child, while the dup2 copy on stdout has
  // no close-on-exec flag and so survives the spawn.
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading, or read would never see end-of-file.
  close(fds[1]);
  if (rc == 0) {
    // Draining the pipe before waitpid keeps a child with much output from blocking on a full
    // pipe.
    result.output = readToEnd(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  }
  close(fds[0]);
  return result;
}

std::map<std::string, std::string> outputFields(const std::string& output) {
  std::map<std::string, std::string> fields;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

}  // namespace vexora::test
