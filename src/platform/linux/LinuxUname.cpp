#include <sys/utsname.h>

#include <algorithm>
#include <cstring>

#include "platform/Platform.hpp"
#include "platform/Uname.hpp"

namespace vexora::platform {

namespace {

// Linux's machine field is shorter than the full width; the rest stays zero, as after a zeroed
// record is filled.
class LinuxUname final : public Uname {
 public:
  Field machine() const override {
    Field field{};
    struct utsname record;
    std::memset(&record, 0, sizeof record);
    ::uname(&record);
    const std::size_t n = std::min(field.size(), sizeof record.machine);
    std::memcpy(field.data(), record.machine, n);
    return field;
  }
};

Uname& defaultUname() {
  static auto* uname = new LinuxUname;
  return *uname;
}

}  // namespace

Uname& Platform::uname() { return pick(&Overrides::uname, &defaultUname); }

Uname& Uname::system() { return Platform::uname(); }

}  // namespace vexora::platform
