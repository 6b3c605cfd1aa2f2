// A host that calls Vexora::config and Vexora::update on three kinds of thread: the initial one,
// the one that drives the main loop (the library's own thread, inside a main-queue task), and
// a thread of its own that drives nothing. A user id is stored, so config starts the upload
// timer on the calling thread's loop. Prints "done" last.
#include <cstdio>
#include <future>
#include <thread>

#include "core/StoredSettings.hpp"
#include "core/VX_Constant.hpp"
#include "platform/DispatchQueue.hpp"
#include "vexora/Vexora.hpp"
#include "vexora/VexoraMainLoop.hpp"

int main() {
  using vexora::VX_Constant;
  vexora::setUserDefault(VX_Constant::kVX_USER_ID, "7");
  vexora::setUserDefault(VX_Constant::kUSER_AGENT, "Helper/1.0");
  Vexora::setAllowLocationUpdate(false);

  Vexora::config("key");
  Vexora::update("token-initial-thread");

  VexoraMainLoop::startThread();
  std::promise<void> ran;
  vexora::platform::DispatchQueue::main().async([&ran] {
    Vexora::config("key");
    Vexora::update("token-main-loop");
    ran.set_value();
  });
  ran.get_future().wait();
  VexoraMainLoop::stopThread();

  std::thread([] {
    Vexora::config("key");
    Vexora::update("token-own-thread");
  }).join();
  std::printf("done\n");
  return 0;
}
