#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vexora::platform {

class Bundle;
class Device;

// The header values that the shared HTTP session adds to every request.
class HttpSessionHeaders {
 public:
  // Compressions the session asks for; the transport decodes the answer.
  static constexpr std::string_view kAcceptEncoding = "gzip;q=1.0, compress;q=0.5";

  // The first six language tags, each with its quality (1.0 for the first, a tenth less for
  // each later place), joined with ", "; "" when there is none.
  static std::string acceptLanguage(const std::vector<std::string>& languages);

  // "<executable>/<version> (<identifier>; build:<build>; <system> <x.y.z>)
  // <product>/<productVersion>", a missing or non-text bundle value written "Unknown"; only
  // `product` when the bundle has no info dictionary.
  static std::string userAgent(const Bundle& bundle, const Device& device, std::string_view product,
                               std::string_view productVersion);

  // The leading numbers of a version text as major.minor.patch ("12" gives "12.0.0").
  static std::string threePartVersion(std::string_view version);
};

}  // namespace vexora::platform
