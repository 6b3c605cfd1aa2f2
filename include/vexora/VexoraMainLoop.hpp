#pragma once
// The library's main loop: the 30-second upload timer, the push-token timer, the registration
// retry and every answer from the collector are handled on it, as on an application's main
// loop. Nothing is uploaded while nobody drives it. Drive it one of three ways, one at a time:
//   1. on a thread of the host's: run() or runUntil(), ended by stop();
//   2. from the host's own event loop: watch fileDescriptor() for input, call dispatch();
//   3. on a thread of the library's own: startThread().
// Call Vexora::config() and Vexora::update() on the thread that drives the loop, or on the
// process's initial thread: the timers they start belong to the loop of the calling thread.
#include <chrono>

class VexoraMainLoop {
 public:
  VexoraMainLoop() = delete;

  // Runs due work and timers on the calling thread until stop() is called.
  static void run();
  // The same, until stop() or the deadline, whichever comes first.
  static void runUntil(std::chrono::steady_clock::time_point deadline);
  // Ends the run in progress, or the next one if none is; may be called from any thread.
  static void stop();

  // A descriptor that becomes readable when main-loop work or a timer is due. Watch it for
  // input in the host's event loop (poll, epoll, GLib, Qt, Asio, libuv) and call dispatch()
  // when it is readable. Owned by the library: never read, write or close it.
  static int fileDescriptor();
  // Runs what is due now on the calling thread and returns without waiting for more; the
  // descriptor then stays quiet until something else is due.
  static void dispatch();

  // Runs the main loop on a thread of the library's own, until stopThread() or the end of the
  // process; does nothing when that thread already runs.
  static void startThread();
  // Ends that thread and waits for it; does nothing when it does not run.
  static void stopThread();
};
