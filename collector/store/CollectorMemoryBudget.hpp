#pragma once
#include <atomic>
#include <cstddef>

namespace vexora::collector {

// Bytes that many holders together may keep in memory, such as the request bodies of every open
// connection: a holder takes bytes before it keeps them and gives them back when it lets them go,
// and goes to disk when it cannot take them. Thread-safe.
class CollectorMemoryBudget {
 public:
  explicit CollectorMemoryBudget(std::size_t bytes) : bytes_(bytes) {}
  CollectorMemoryBudget(const CollectorMemoryBudget&) = delete;
  CollectorMemoryBudget& operator=(const CollectorMemoryBudget&) = delete;

  // Takes `bytes` if that many are left; false, taking nothing, when not.
  bool take(std::size_t bytes);
  // Gives back bytes taken earlier.
  void give(std::size_t bytes);
  // What is taken now.
  std::size_t held() const { return held_.load(std::memory_order_relaxed); }

 private:
  const std::size_t bytes_;
  std::atomic<std::size_t> held_{0};
};

}  // namespace vexora::collector
