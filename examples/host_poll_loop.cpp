// A host with an event loop of its own (here plain poll(2)): it watches the library's descriptor
// beside its own standard input and lets the library run what is due when it turns readable.
//   vexora-host-poll-loop <app key> [seconds, default 45]     a line "quit" on stdin ends it early
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vexora/Vexora.hpp>
#include <vexora/VexoraMainLoop.hpp>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <app key> [seconds]\n", argv[0]);
    return 2;
  }
  const long seconds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 45;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  Vexora::config(argv[1]);
  Vexora::vx_SimpleEvent("example_poll_loop");

  pollfd fds[2] = {{VexoraMainLoop::fileDescriptor(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    if (fds[0].revents & POLLIN) VexoraMainLoop::dispatch();
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char line[64] = {};
      const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
      if (n > 0 && std::strncmp(line, "quit", 4) == 0) break;
      if (n <= 0) fds[1].fd = -1;  // input closed: keep going without it
    }
  }
  return 0;
}
