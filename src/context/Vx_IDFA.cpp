/*
 * Turns the platform's tracking state and advertising identifier into the texts the records send,
 * formatting the identifier here as upper-case hex.
 */
#include "context/Vx_IDFA.hpp"

#include "platform/AdvertisingIdentifierManager.hpp"

namespace vexora {

namespace {

std::string uuidText(const platform::AdvertisingIdentifierManager::Identifier& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // For 16 bytes, hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 layout, 36 characters
    // in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

}  // namespace

bool Vx_IDFA::limited() {
  return !platform::AdvertisingIdentifierManager::shared().isAdvertisingTrackingEnabled();
}

std::string Vx_IDFA::identifier() {
  if (limited()) return "";
  return uuidText(platform::AdvertisingIdentifierManager::shared().advertisingIdentifier());
}

std::string Vx_IDFA::opt_out() { return limited() ? "0" : "1"; }

}  // namespace vexora
