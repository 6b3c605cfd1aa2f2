#include "support/RunningChild.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "support/ChildProcess.hpp"

namespace vexora::test {

RunningChild::RunningChild(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& environment) {
  std::vector<std::string> env = childEnvironment(environment);
  std::vector<std::string> args = argv;
  const std::vector<char*> envp = execArray(env);
  const std::vector<char*> argp = execArray(args);
  // Close-on-exec, so that no other child started meanwhile holds our pipes open.
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    throw std::runtime_error("pipe failed");
  }
  // The child gets SIGTERM when this process ends, even by a crash or an abort, so no server
  // outlives the test that started it. Only async-signal-safe calls between fork and exec.
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent ||
        dup2(out[1], STDOUT_FILENO) < 0 || dup2(err[1], STDERR_FILENO) < 0) {
      _exit(127);
    }
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  out_ = out[0];
  err_ = err[0];
  if (pid_ < 0) {
    close(out_);
    close(err_);
    throw std::runtime_error("cannot start " + argv.at(0));
  }
}

RunningChild::~RunningChild() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  close(out_);
  close(err_);
}

std::string RunningChild::readLine() {
  std::string line;
  char c = 0;
  for (;;) {
    const ssize_t n = read(out_, &c, 1);
    if (n == 1 && c != '\n') {
      line.push_back(c);
    } else if (n == 1 || n == 0 || errno != EINTR) {
      return line;
    }
  }
}

std::string RunningChild::readOutput() { return readToEnd(out_); }

std::string RunningChild::readError() { return readToEnd(err_); }

void RunningChild::signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

int RunningChild::wait() {
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace vexora::test
