#pragma once
#include <string>

namespace vexora {

// Codes of the subscriber's cellular provider, read afresh at every call; "" when there is no
// provider or it has no such value.
class VxCarrierInformation {
 public:
  static std::string getCarrierName();
  static std::string getMNC();
  static std::string getMCC();
};

}  // namespace vexora
