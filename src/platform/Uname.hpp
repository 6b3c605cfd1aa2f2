#pragma once
#include <array>
#include <cstddef>

namespace vexora::platform {

// The system's uname record. Thread-safe.
class Uname {
 public:
  static constexpr std::size_t kFieldSize = 256;
  using Field = std::array<char, kFieldSize>;

  virtual ~Uname() = default;
  static Uname& system();

  // The hardware field of the record, zeroed and then filled by the system: the name, then zero
  // bytes up to the full width.
  virtual Field machine() const = 0;
};

}  // namespace vexora::platform
