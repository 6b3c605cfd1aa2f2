#pragma once
#include <optional>
#include <string>

namespace vexora::platform {

// The subscriber's cellular provider; an absent member means the provider does not give it.
struct Carrier {
  std::optional<std::string> carrierName;
  std::optional<std::string> mobileCountryCode;
  std::optional<std::string> mobileNetworkCode;
};

// Telephony information. Thread-safe; every call reads the current state.
class Telephony {
 public:
  virtual ~Telephony() = default;
  static Telephony& current();

  // nullopt when the device has no subscriber provider (no SIM, or no cellular hardware).
  virtual std::optional<Carrier> subscriberCellularProvider() const = 0;
};

}  // namespace vexora::platform
