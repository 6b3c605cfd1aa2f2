#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vexora {

// Settings fixed for the process: read once from the environment at first use, with defaults
// chosen at build time. A value that can't be right is replaced by the default, with a console
// line. Thread-safe.
class VXSettings {
 public:
  // The collector's host with an optional port ("collector.example:8443"), from
  // VEXORA_COLLECTOR_HOST.
  static const std::string& collectorHost();
  // The one-character password shared with the collector for the device id, from
  // VEXORA_DEVICE_ID_PASSWORD. Never printed.
  static const std::string& deviceIdPassword();

  // The build-time defaults (CMake cache variables of the same names).
  static std::string_view defaultCollectorHost();
  static std::string_view defaultDeviceIdPassword();

  // A host name or IP literal (IPv6 in brackets) with an optional port, nothing more: no scheme,
  // path, query, user or spaces, since the text goes straight into request addresses.
  static constexpr bool isValidCollectorHost(std::string_view host);
  // Exactly one ASCII character.
  static constexpr bool isValidDeviceIdPassword(std::string_view password) {
    return password.size() == 1 && password[0] > 0 &&
           static_cast<unsigned char>(password[0]) < 0x80;
  }

  // What the two settings become for an environment value (nullopt: not set).
  static std::string collectorHostFrom(const std::optional<std::string>& value);
  static std::string deviceIdPasswordFrom(const std::optional<std::string>& value);
};

constexpr bool VXSettings::isValidCollectorHost(std::string_view host) {
  if (host.empty() || host.size() > 255 || host.front() == '.' || host.front() == '-' ||
      host.front() == ':') {
    return false;
  }
  for (const char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

}  // namespace vexora
