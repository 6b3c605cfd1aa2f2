#include "vexora/VexoraMainLoop.hpp"

#include <atomic>
#include <mutex>
#include <thread>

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
  static auto* own = new OwnThread;
  return *own;
}

}  // namespace

void VexoraMainLoop::run() { LinuxRunLoop::processMain().run(); }

void VexoraMainLoop::runUntil(std::chrono::steady_clock::time_point deadline) {
  LinuxRunLoop::processMain().runFor(deadline - std::chrono::steady_clock::now());
}

void VexoraMainLoop::stop() { LinuxRunLoop::processMain().stop(); }

int VexoraMainLoop::fileDescriptor() { return LinuxRunLoop::processMain().dueDescriptor(); }

void VexoraMainLoop::dispatch() { LinuxRunLoop::processMain().dispatchDue(); }

void VexoraMainLoop::startThread() {
  OwnThread& own = ownThread();
  std::lock_guard<std::mutex> lock(own.mutex);
  if (own.thread.joinable()) return;
  own.ending = false;
  own.thread = std::thread([&own] {
    LinuxRunLoop::processMain().runGated([&own] { return own.ending.load(); });
  });
}

void VexoraMainLoop::stopThread() {
  OwnThread& own = ownThread();
  std::lock_guard<std::mutex> lock(own.mutex);
  if (!own.thread.joinable()) return;
  own.ending = true;
  // An empty task wakes the loop to look at the flag.
  LinuxRunLoop::processMain().perform([] {});
  own.thread.join();
}
