/*
 * Reports no cellular provider on Linux, through a telephony object made once on first use and
 * never deleted, unless Platform picks the Overrides member instead.
 */
#include "platform/Platform.hpp"
#include "platform/Telephony.hpp"

namespace vexora::platform {

namespace {

// A Linux machine has no subscriber cellular provider.
class LinuxTelephony final : public Telephony {
 public:
  std::optional<Carrier> subscriberCellularProvider() const override { return std::nullopt; }
};

Telephony& defaultTelephony() {
  static auto* telephony = new LinuxTelephony;
  return *telephony;
}

}  // namespace

Telephony& Platform::telephony() { return pick(&Overrides::telephony, &defaultTelephony); }

Telephony& Telephony::current() { return Platform::telephony(); }

}  // namespace vexora::platform
