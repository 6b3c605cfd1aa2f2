#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace vexora::platform {

// Lets the library's own threads finish what they are in the middle of before the exit handlers
// of the libraries it uses (OpenSSL frees its tables in one) run. The library has no stop call,
// so the host may exit while a background thread is inside a TLS handshake or an encryption.
// Never destroyed; its exit handler is registered on first use, after the shared libraries' own.
class ExitGate {
 public:
  static ExitGate& instance();

  // False once the process is exiting: the caller must then park and touch nothing more.
  bool tryEnter();
  void leave();

  // Called when the gate closes, before the wait: wakes a thread that waits inside.
  void addWaker(std::function<void()> wake);
  // Called at exit before the gate closes, on the exiting thread, with the deadline of the whole
  // exit: finishes work already queued that must not be lost.
  void addFinisher(std::function<void(std::chrono::steady_clock::time_point deadline)> finish);

  // For tests: the bound on the finishers (2 s by default; the items in hand keep theirs).
  static void setFinishBoundForTesting(std::chrono::milliseconds bound);

  // Parks the calling thread for good.
  [[noreturn]] void park();

 private:
  ExitGate() = default;
  // Lets the finishers run (within `finishLimit`), then closes the gate and waits, at most
  // `leaveLimit`, for threads inside (other than this one) to leave.
  void closeAndWait(std::chrono::milliseconds finishLimit, std::chrono::milliseconds leaveLimit);

  std::mutex mutex_;
  std::condition_variable left_;  // waited on only while closing
  bool closed_ = false;
  int inside_ = 0;
  std::vector<std::function<void()>> wakers_;
  std::vector<std::function<void(std::chrono::steady_clock::time_point)>> finishers_;
};

}  // namespace vexora::platform
