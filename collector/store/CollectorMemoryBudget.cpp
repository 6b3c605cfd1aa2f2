/*
 * Shares a byte limit among holders: take() adds to held_ by compare-and-swap only while the total
 * stays within bytes_, tested without overflow; give() subtracts.
 */
#include "store/CollectorMemoryBudget.hpp"

namespace vexora::collector {

bool CollectorMemoryBudget::take(std::size_t bytes) {
  std::size_t held = held_.load(std::memory_order_relaxed);
  do {
    if (bytes > bytes_ || held > bytes_ - bytes) return false;
  } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  return true;
}

void CollectorMemoryBudget::give(std::size_t bytes) {
  held_.fetch_sub(bytes, std::memory_order_relaxed);
}

}  // namespace vexora::collector
