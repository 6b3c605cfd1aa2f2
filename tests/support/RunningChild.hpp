#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace vexora::test {

// A program running beside the test, its standard output and error on pipes; killed and reaped
// when the object goes unless the test waited for it, and sent SIGTERM when the test process
// ends in any way. Not thread-safe.
class RunningChild {
 public:
  // argv[0] is the program; environment changes as for runChild(). Throws when it cannot fork;
  // a program that cannot run exits with status 127.
  explicit RunningChild(const std::vector<std::string>& argv,
                        const std::map<std::string, std::string>& environment = {});
  ~RunningChild();
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

  // The next line of standard output without its end; "" once the output has ended.
  std::string readLine();
  // The rest of standard output or error, up to its end.
  std::string readOutput();
  std::string readError();
  void signal(int signal);
  pid_t pid() const { return pid_; }
  // Waits for the end: the exit status, or 128 + the number of the signal that ended it.
  int wait();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

}  // namespace vexora::test
