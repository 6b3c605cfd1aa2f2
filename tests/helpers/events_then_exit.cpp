// A short-lived host: records events through the facade and leaves at once, with the work items
// still queued on the background pool; or, at the next launch, counts what reached the store.
//   events_then_exit record <count> [return|exit] [thread] [cut] [threads=<n>]
//       thread: the library's own thread drives the main loop meanwhile
//       cut: the exit gets no time to store what is queued, and the events are recorded while
//            the store is held, so that some are surely still queued when the process ends
//       threads=<n>: the pool may start only n threads, as at a thread or process limit; every
//            later pthread_create answers EAGAIN
//     prints "returned=<count>" once every call has returned
//   events_then_exit count      prints "stored=<n>", "distinct=<distinct counts>",
//   "largest=<count>"
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "platform/ManagedObjectContext.hpp"
#include "platform/PersistentContainer.hpp"
#include "platform/linux/ExitGate.hpp"
#include "platform/linux/ThreadPool.hpp"
#include "storage/VXOfflEvents.hpp"
#include "storage/VXOfflineStorage.hpp"
#include "storage/VXStorageManager.hpp"
#include "vexora/Vexora.hpp"
#include "vexora/VexoraMainLoop.hpp"

namespace {

bool has(int argc, char** argv, const char* word) {
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], word) == 0) return true;
  }
  return false;
}

std::atomic<long> g_threadsAllowed{0};

int limitedStart(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*),
                 void* argument) {
  if (g_threadsAllowed.fetch_sub(1) <= 0) return EAGAIN;
  return ::pthread_create(thread, attributes, body, argument);
}

void limitThreads(int argc, char** argv) {
  for (int i = 3; i < argc; ++i) {
    if (std::strncmp(argv[i], "threads=", 8) != 0) continue;
    g_threadsAllowed = std::strtol(argv[i] + 8, nullptr, 10);
    vexora::platform::ThreadPool::setDefaultThreadStarterForTesting(&limitedStart);
  }
}

int count() {
  const auto records = vexora::VXOfflineStorage::vx_FetchAllStoredEvents().first;
  std::set<long long> counts;
  for (const auto& record : records) {
    if (const auto text = record->value(vexora::VXOfflEvents::vx_countAttribute))
      counts.insert(std::stoll(*text));
  }
  std::printf("stored=%zu\ndistinct=%zu\nlargest=%lld\n", records.size(), counts.size(),
              counts.empty() ? 0 : *counts.rbegin());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "count") == 0) return count();
  if (argc < 3 || std::strcmp(argv[1], "record") != 0) return 2;
  limitThreads(argc, argv);
  if (has(argc, argv, "thread")) VexoraMainLoop::startThread();
  const long events = std::strtol(argv[2], nullptr, 10);
  const auto record = [&] {
    for (long i = 0; i < events; ++i) Vexora::vx_SimpleEvent("event " + std::to_string(i));
  };
  if (has(argc, argv, "cut")) {
    vexora::platform::ExitGate::setFinishBoundForTesting(std::chrono::milliseconds(0));
    auto container = vexora::VXOfflineStorage::vx_StorageManager().persistentContainer();
    container->viewContext().performAndWait(record);
  } else {
    record();
  }
  std::printf("returned=%ld\n", events);
  std::fflush(stdout);
  if (has(argc, argv, "exit")) std::exit(0);
  return 0;
}
