#include "storage/StoreQueue.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/Console.hpp"
#include "platform/Contained.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Platform.hpp"
#include "platform/ProcessExit.hpp"
#include "storage/VXOfflineStorage.hpp"

namespace vexora {

using platform::DispatchQueue;

StoreQueue& StoreQueue::shared() {
  static StoreQueue* queue = [] {
    // The pool first: its exit step, which runs the drains at the exiting thread's priority,
    // is then registered before ours, and ours only waits for it and counts what is left.
    DispatchQueue::global();
    auto* q = new StoreQueue;
    platform::ProcessExit::addFinisher(
        [q](std::chrono::steady_clock::time_point deadline) { q->finishBy(deadline); });
    return q;
  }();
  return *queue;
}

StoreQueue::StoreQueue(std::size_t batchLimit) : batchLimit_(batchLimit == 0 ? 1 : batchLimit) {}

void StoreQueue::submit(Item item) {
  DispatchQueue& queue = DispatchQueue::global();
  std::shared_ptr<Lane> toPost;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // After the exit's line: the process is ending and nothing would store it.
    if (closed_) return;
    if (!lane_ || lane_->queue != &queue) lane_ = std::make_shared<Lane>(&queue);
    lane_->pending.push_back(std::move(item));
    if (!lane_->scheduled) {
      lane_->scheduled = true;
      toPost = lane_;
    }
  }
  if (toPost) post(toPost);
}

void StoreQueue::post(const std::shared_ptr<Lane>& lane) {
  struct Unscheduled {
    StoreQueue* self;
    Lane* lane;
    ~Unscheduled() {
      if (!lane) return;
      std::lock_guard<std::mutex> lock(self->mutex_);
      lane->scheduled = false;
    }
  } ifPostFails{this, lane.get()};
  lane->queue->async([this, lane] { drain(lane); });
  ifPostFails.lane = nullptr;
}

void StoreQueue::drain(const std::shared_ptr<Lane>& lane) {
  std::vector<Item> run;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t n = closed_ ? 0 : std::min(batchLimit_, lane->pending.size());
    run.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      run.push_back(std::move(lane->pending.front()));
      lane->pending.pop_front();
    }
  }
  if (run.empty()) {
    std::lock_guard<std::mutex> lock(mutex_);
    lane->scheduled = false;
    changed_.notify_all();
    return;
  }
  // Each item takes its count and saves its record; the counters' advances and the records are
  // written together at the end, so every count text is still the counter before it advanced.
  VXOfflineStorage::storeTogether([&] {
    for (Item& item : run) {
      platform::contained("An event's store item", item);
      // Its captures go while the store is still held: nothing of it outlives the run.
      item = nullptr;
    }
  });
  bool more = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    more = !closed_ && !lane->pending.empty();
    if (!more) lane->scheduled = false;
  }
  changed_.notify_all();
  if (more) post(lane);
}

std::size_t StoreQueue::finishBy(std::chrono::steady_clock::time_point deadline) {
  std::size_t left = 0;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::shared_ptr<Lane> lane = lane_;
    if (lane) {
      changed_.wait_until(lock, deadline,
                          [&] { return lane->pending.empty() && !lane->scheduled; });
      left = lane->pending.size();
    }
    closed_ = true;
  }
  if (left > 0) {
    platform::Platform::console().printLine(
        std::to_string(left) +
        " events recorded before exit could not be stored in time and are lost");
  }
  return left;
}

}  // namespace vexora
