#pragma once
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Device.hpp"

namespace vexora::platform {

// The machine this process runs on: names from os-release (else uname), the vendor identifier
// derived from the machine id and the vendor part of the current bundle identifier
// (Platform::bundle(), read at every call). Files are read once, on first use.
class LinuxDevice final : public Device {
 public:
  struct Files {
    std::filesystem::path osRelease = "/etc/os-release";
    std::filesystem::path osReleaseFallback = "/usr/lib/os-release";
    std::filesystem::path machineId = "/etc/machine-id";
  };

  LinuxDevice();
  explicit LinuxDevice(Files files);

  // The bundle identifier without its last label ("com.acme.app" -> "com.acme"); "" for none.
  static std::string vendorPart(std::string_view bundleIdentifier);
  // An application-specific UUID (version 5 layout, upper case) keyed by the machine id, so the
  // machine id itself never leaves the machine; nullopt for a machine id that isn't 32 hex digits.
  static std::optional<std::string> vendorIdentifier(std::string_view machineId,
                                                     std::string_view vendorPart);
  // KEY=VALUE lines of an os-release file, quotes removed.
  static std::map<std::string, std::string> parseOsRelease(std::string_view text);

  std::string systemName() const override;
  std::string systemVersion() const override;
  std::optional<std::string> identifierForVendor() const override;

 private:
  void load() const;

  Files files_;
  mutable std::once_flag once_;
  mutable std::string name_;
  mutable std::string version_;
  mutable std::string machineId_;
};

}  // namespace vexora::platform
