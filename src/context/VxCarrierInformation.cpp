/*
 * Reads one field of the current cellular provider through a member pointer, so all three getters
 * share the lookup and its empty-text fallbacks.
 */
#include "context/VxCarrierInformation.hpp"

#include <optional>

#include "platform/Telephony.hpp"

namespace vexora {

namespace {

template <typename Member>
std::string carrierValue(Member member) {
  const auto carrier = platform::Telephony::current().subscriberCellularProvider();
  if (!carrier) return "";
  // The field is an optional text, and its absence gives "" just as a missing provider does.
  return ((*carrier).*member).value_or("");
}

}  // namespace

std::string VxCarrierInformation::getCarrierName() {
  return carrierValue(&platform::Carrier::carrierName);
}

std::string VxCarrierInformation::getMNC() {
  return carrierValue(&platform::Carrier::mobileNetworkCode);
}

std::string VxCarrierInformation::getMCC() {
  return carrierValue(&platform::Carrier::mobileCountryCode);
}

}  // namespace vexora
