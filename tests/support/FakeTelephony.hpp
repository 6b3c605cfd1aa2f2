#pragma once
#include <mutex>

#include "platform/Telephony.hpp"

namespace vexora::test {

// A subscriber provider that a test sets, or none (the start). Thread-safe.
class FakeTelephony final : public platform::Telephony {
 public:
  void setCarrier(std::optional<platform::Carrier> carrier);
  // How many times the provider was read.
  int reads() const;

  std::optional<platform::Carrier> subscriberCellularProvider() const override;

 private:
  mutable std::mutex mutex_;
  std::optional<platform::Carrier> carrier_;
  mutable int reads_ = 0;
};

}  // namespace vexora::test
