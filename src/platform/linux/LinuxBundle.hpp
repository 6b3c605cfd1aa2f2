#pragma once
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Bundle.hpp"

namespace vexora::platform {

// A bundle whose info dictionary is an Info.plist file (XML or binary), read on first use.
// A missing file means no info dictionary; a broken one too, with a console line.
class LinuxBundle final : public Bundle {
 public:
  explicit LinuxBundle(std::filesystem::path infoPlist);

  // The process's own bundle: $VEXORA_INFO_PLIST, else Info.plist beside the executable.
  // Never destroyed. Other Linux defaults use it directly, so their fixed-for-life values never
  // come from a test's fake.
  static LinuxBundle& process();
  // The running executable (/proc/self/exe); empty when it can't be had.
  static std::filesystem::path executablePath();
  // An info dictionary from the bytes of a property list; nullopt unless it holds a dictionary.
  static std::optional<nlohmann::json> parseInfoPlist(std::string_view bytes);

  std::optional<std::string> bundleIdentifier() const override;
  std::optional<nlohmann::json> infoValue(std::string_view key) const override;

 private:
  const nlohmann::json* info() const;

  std::filesystem::path path_;
  mutable std::once_flag once_;
  mutable std::optional<nlohmann::json> info_;
};

}  // namespace vexora::platform
