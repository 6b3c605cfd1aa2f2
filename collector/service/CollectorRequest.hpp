#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "service/CollectorError.hpp"

namespace vexora::collector {

enum class CollectorEndpoint { registration, batch, token };

// The address part of a request: which app, which installation, which device.
class CollectorRequest {
 public:
  // Reads the Host field and the raw request target. The library writes the query unescaped
  // (base64 with "+", "/" and "="), so values are taken character for character: a "+" must not
  // turn into a blank as form decoding would make it.
  static std::optional<CollectorRequest> parse(CollectorEndpoint endpoint, std::string_view host,
                                               std::string_view target, CollectorError& error);

  // The endpoint a raw target's path names; nothing for any other path.
  static std::optional<CollectorEndpoint> endpointAt(std::string_view target);
  // The members of the query of a raw target, or nothing when a member is repeated.
  static std::optional<std::map<std::string, std::string, std::less<>>> rawQuery(
      std::string_view target);
  // ASCII letters lower-cased: host names and app keys compare without case.
  static std::string lowerCase(std::string_view text);
  // The first label of a Host field value, lower-cased; empty when there is no name.
  static std::string firstHostLabel(std::string_view host);

  CollectorEndpoint endpoint = CollectorEndpoint::registration;
  std::string appKey;  // lower-cased: host names are case-insensitive
  std::string userId;  // empty on the registration endpoint
  std::string sdkVersion;
  std::string appVersion;
  std::string encryptedDeviceId;  // base64, still to be decrypted
};

}  // namespace vexora::collector
