// A host that leaves without stopping anything: background work queued and running, timers
// pending on the main loop, main-queue work never run, encryptions inside OpenSSL. The process
// must still end cleanly.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/MessageEncryption.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/RunLoop.hpp"

using namespace std::chrono_literals;
using vexora::platform::DispatchQueue;
using vexora::platform::RunLoop;

int main(int argc, char** argv) {
  static std::atomic<int> started{0};
  static auto* text = new std::string("kept alive until the very end");
  for (int i = 0; i < 64; ++i) {
    DispatchQueue::global().async([] {
      started.fetch_add(1);
      std::string copy = *text;
      auto until = std::chrono::steady_clock::now() + 5ms;
      while (std::chrono::steady_clock::now() < until) copy += ".";
      (void)vexora::encryptMessage(copy, "a password");
      DispatchQueue::main().async([] {});
    });
  }
  DispatchQueue::global().asyncAfter(10s, [] { std::abort(); });
  RunLoop::main().scheduleTimer(30s, true, [](vexora::platform::Timer&) { std::abort(); });
  RunLoop::main().runUntil([] { return started.load() > 4; }, 10s);
  if (argc > 1 && std::strcmp(argv[1], "exit") == 0) std::exit(0);
  return 0;
}
