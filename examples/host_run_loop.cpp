// A host whose own thread runs the library's main loop: start-up, one event, then the main loop
// for a while (the first upload comes 30 s after registration).
//   vexora-host-run-loop <app key> [seconds, default 45]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <vexora/Vexora.hpp>
#include <vexora/VexoraMainLoop.hpp>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <app key> [seconds]\n", argv[0]);
    return 2;
  }
  const long seconds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 45;
  Vexora::config(argv[1]);
  Vexora::vx_SimpleEvent("example_run_loop");
  VexoraMainLoop::runUntil(std::chrono::steady_clock::now() + std::chrono::seconds(seconds));
  return 0;
}
