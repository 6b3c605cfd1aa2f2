#pragma once
#include <mutex>
#include <string_view>

#include "platform/Uname.hpp"

namespace vexora::test {

// A uname record with a set machine field. Thread-safe.
class FakeUname final : public platform::Uname {
 public:
  FakeUname() = default;
  // The text, then zero bytes up to the full width (the text is cut at the full width).
  explicit FakeUname(std::string_view machine);

  void setMachine(std::string_view machine);
  // Every byte as given, for fields that hold something other than a name and zero padding.
  void setMachineField(const Field& field);

  Field machine() const override;

 private:
  mutable std::mutex mutex_;
  Field field_{};
};

}  // namespace vexora::test
