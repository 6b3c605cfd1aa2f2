#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vexora {

namespace platform {
class DispatchQueue;
}

// The event calls' store items (take the count, build the record, save it). One worker of the
// background queue at a time writes them, a run of queued items in one store operation whose
// saves are one transaction, counters and all: a burst costs one commit per run instead of two
// per event, and the other workers never wait for the store. Thread-safe.
class StoreQueue {
 public:
  using Item = std::function<void()>;
  // Items per transaction: a run holds the store's lock, which a session or screen-flow save on
  // the host's thread waits for, so it is kept to a few milliseconds.
  static constexpr std::size_t kBatchLimit = 512;

  // The process's one, made on first use; at a normal exit it stores what is queued within the
  // exit's bound and reports what it could not.
  static StoreQueue& shared();

  explicit StoreQueue(std::size_t batchLimit = kBatchLimit);
  StoreQueue(const StoreQueue&) = delete;
  StoreQueue& operator=(const StoreQueue&) = delete;

  // Queues an item for the background queue in force; returns at once.
  void submit(Item item);

  // At exit: waits until every queued item is stored or `deadline` passes, then takes no more
  // and prints one line with the number left behind, if any, which it returns.
  std::size_t finishBy(std::chrono::steady_clock::time_point deadline);

 private:
  // The items meant for one background queue. A test that replaces the queue gets a lane of its
  // own, so items a replaced queue never ran don't turn up in a later test's store.
  struct Lane {
    explicit Lane(platform::DispatchQueue* q) : queue(q) {}
    platform::DispatchQueue* queue;
    std::deque<Item> pending;
    bool scheduled = false;  // a drain is queued or running: the lane's one writer
  };

  // Stores one run of the lane's items, then hands the rest to a new drain.
  void drain(const std::shared_ptr<Lane>& lane);
  // Posts a drain of the lane; the lane is marked scheduled under the lock first.
  void post(const std::shared_ptr<Lane>& lane);

  const std::size_t batchLimit_;
  std::mutex mutex_;
  std::condition_variable changed_;  // a run ended; waited on only at exit
  std::shared_ptr<Lane> lane_;
  bool closed_ = false;  // the process is ending: nothing more is taken
};

}  // namespace vexora
