/*
 * Supplies the default dispatch queues. The main queue hands work to the main run loop, and the
 * global queue is a thread pool. DispatchQueue::main and DispatchQueue::global both go through
 * Platform's pick with the matching Overrides member.
 */
#include <algorithm>
#include <thread>

#include "platform/DispatchQueue.hpp"
#include "platform/Platform.hpp"
#include "platform/RunLoop.hpp"
#include "platform/linux/ThreadPool.hpp"

namespace vexora::platform {

namespace {
// Serial by construction: the main run loop runs one item at a time, in deadline order.
class MainQueue final : public DispatchQueue {
 public:
  void async(std::function<void()> work) override { RunLoop::main().perform(std::move(work)); }
  void asyncAfter(Duration delay, std::function<void()> work) override {
    // The delay is a timer on the main run loop. The Timer argument is ignored, and the wrapper
    // just calls the work.
    RunLoop::main().scheduleTimer(delay, false, [work = std::move(work)](Timer&) { work(); });
  }
};

DispatchQueue& defaultMainQueue() {
  static auto* queue = new MainQueue;
  return *queue;
}

DispatchQueue& defaultGlobalQueue() {
  // hardware_concurrency returns 0 when unknown, which gives 4 here. On 16 cores it gives 16.
  static auto* pool = new ThreadPool(std::max(4u, std::thread::hardware_concurrency()),
                                     ThreadPool::defaultThreadStarter());
  return *pool;
}
}  // namespace

DispatchQueue& Platform::mainQueue() { return pick(&Overrides::mainQueue, &defaultMainQueue); }
DispatchQueue& Platform::globalQueue() {
  return pick(&Overrides::globalQueue, &defaultGlobalQueue);
}
DispatchQueue& DispatchQueue::main() { return Platform::mainQueue(); }
DispatchQueue& DispatchQueue::global() { return Platform::globalQueue(); }

}  // namespace vexora::platform
