/*
 * Drives the process's main LinuxRunLoop through static calls, each wrapped in contained under its
 * own label. fileDescriptor passes -1 as its fallback value. startThread and stopThread run the
 * loop on a library-owned thread, gated by an atomic flag, and the OwnThread mutex serialises the
 * two.
 */
#include "vexora/VexoraMainLoop.hpp"

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/Contained.hpp"
#include "platform/linux/LinuxRunLoop.hpp"

namespace {

using vexora::platform::LinuxRunLoop;

// The library's own thread. Never destroyed: at exit it may still be waiting for work.
struct OwnThread {
  std::mutex mutex;  // serialises start and stop
  std::thread thread;
  std::atomic<bool> ending{false};
};

OwnThread& ownThread() {
  // Never freed, so no static destructor meets a still-joinable std::thread at exit; destroying
  // one calls std::terminate.
  static auto* own = new OwnThread;
  return *own;
}

}  // namespace

void VexoraMainLoop::run() {
  vexora::platform::contained("VexoraMainLoop::run", [&] { LinuxRunLoop::processMain().run(); });
}

void VexoraMainLoop::runUntil(std::chrono::steady_clock::time_point deadline) {
  vexora::platform::contained("VexoraMainLoop::runUntil", [&] {
    // The absolute deadline is turned into a duration measured from now.
    LinuxRunLoop::processMain().runFor(deadline - std::chrono::steady_clock::now());
  });
}

void VexoraMainLoop::stop() {
  vexora::platform::contained("VexoraMainLoop::stop", [&] { LinuxRunLoop::processMain().stop(); });
}

int VexoraMainLoop::fileDescriptor() {
  return vexora::platform::contained<int>(
      "VexoraMainLoop::fileDescriptor", [&] { return LinuxRunLoop::processMain().dueDescriptor(); },
      -1);
}

void VexoraMainLoop::dispatch() {
  vexora::platform::contained("VexoraMainLoop::dispatch",
                              [&] { LinuxRunLoop::processMain().dispatchDue(); });
}

void VexoraMainLoop::startThread() {
  vexora::platform::contained("VexoraMainLoop::startThread", [&] {
    OwnThread& own = ownThread();
    std::lock_guard<std::mutex> lock(own.mutex);
    // A joinable thread is still running, so a second start does nothing.
    if (own.thread.joinable()) return;
    // A previous stopThread left the flag true.
    own.ending = false;
    own.thread = std::thread(
        [&own] { LinuxRunLoop::processMain().runGated([&own] { return own.ending.load(); }); });
  });
}

void VexoraMainLoop::stopThread() {
  vexora::platform::contained("VexoraMainLoop::stopThread", [&] {
    OwnThread& own = ownThread();
    std::lock_guard<std::mutex> lock(own.mutex);
    if (!own.thread.joinable()) return;
    // Set before the wake-up task, so the loop sees it when it wakes.
    own.ending = true;
    // An empty task wakes the loop to look at the flag.
    LinuxRunLoop::processMain().perform([] {});
    // Joined while the mutex is held, so a concurrent startThread waits until the old thread is
    // gone.
    own.thread.join();
  });
}
