// A host without an event loop (a daemon, a command-line tool): the library runs its main loop
// on a thread of its own while the host goes about its work.
//   vexora-host-library-thread <app key> [seconds, default 45]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <vexora/Vexora.hpp>
#include <vexora/VexoraMainLoop.hpp>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <app key> [seconds]\n", argv[0]);
    return 2;
  }
  const long seconds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 45;
  VexoraMainLoop::startThread();
  Vexora::config(argv[1]);
  for (long i = 0; i < seconds; ++i) {
    Vexora::vx_SimpleEvent("example_library_thread");  // the host's own work, once a second
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  VexoraMainLoop::stopThread();
  return 0;
}
