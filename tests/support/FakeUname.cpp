/*
 * Holds a fixed-width machine field under a mutex. setMachine starts from an all-zero field and
 * copies at most its width of text, so longer text is cut.
 */
#include "support/FakeUname.hpp"

#include <algorithm>

namespace vexora::test {

FakeUname::FakeUname(std::string_view machine) { setMachine(machine); }

void FakeUname::setMachine(std::string_view machine) {
  Field field{};
  std::copy_n(machine.begin(), std::min(machine.size(), field.size()), field.begin());
  setMachineField(field);
}

void FakeUname::setMachineField(const Field& field) {
  std::lock_guard<std::mutex> lock(mutex_);
  field_ = field;
}

platform::Uname::Field FakeUname::machine() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return field_;
}

}  // namespace vexora::test
