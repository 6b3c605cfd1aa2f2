// A short-lived host: records events through the facade and leaves at once, with the work items
// still queued on the background pool; or, at the next launch, counts what reached the store.
//   events_then_exit record <count> [return|exit] [thread]   thread: the library's own thread
//                                                            drives the main loop meanwhile
//   events_then_exit count             prints "stored=<n>"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "storage/VXOfflineStorage.hpp"
#include "vexora/Vexora.hpp"
#include "vexora/VexoraMainLoop.hpp"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "count") == 0) {
    std::printf("stored=%zu\n", vexora::VXOfflineStorage::vx_FetchAllStoredEvents().first.size());
    return 0;
  }
  if (argc < 3 || std::strcmp(argv[1], "record") != 0) return 2;
  if (argc > 4 && std::strcmp(argv[4], "thread") == 0) VexoraMainLoop::startThread();
  const long count = std::strtol(argv[2], nullptr, 10);
  for (long i = 0; i < count; ++i) Vexora::vx_SimpleEvent("event " + std::to_string(i));
  std::fflush(stdout);
  if (argc > 3 && std::strcmp(argv[3], "exit") == 0) std::exit(0);
  return 0;
}
