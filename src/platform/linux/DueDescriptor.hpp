#pragma once
#include <chrono>
#include <mutex>
#include <optional>

namespace vexora::platform {

// A descriptor that becomes readable at a set time on the monotonic clock, or at once, for a
// host that waits in its own poll loop. Thread-safe; the descriptor lives as long as the object.
class DueDescriptor {
 public:
  using Time = std::chrono::steady_clock::time_point;

  DueDescriptor();
  ~DueDescriptor();
  DueDescriptor(const DueDescriptor&) = delete;
  DueDescriptor& operator=(const DueDescriptor&) = delete;

  int fd() const { return fd_; }
  // Readable no later than `when`; an earlier time already set stays.
  void armBy(Time when);
  // Not readable again until the next armBy().
  void clear();

 private:
  int fd_ = -1;
  std::mutex mutex_;
  std::optional<Time> armed_;
};

}  // namespace vexora::platform
