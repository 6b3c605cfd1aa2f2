#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileManager.hpp"

namespace vexora::platform {

// Files under one application home folder.
class LinuxFileManager final : public FileManager {
 public:
  explicit LinuxFileManager(std::filesystem::path home);

  // The process's own file manager, rooted at homeFor() of the process (its bundle identifier
  // from LinuxBundle::process(), never a test's fake). Never destroyed.
  static LinuxFileManager& process();

  // The application home for a data folder (XDG_DATA_HOME), a user home (HOME), a bundle
  // identifier and an executable name. An identifier that is not one safe path component
  // ("", ".", "..", or holding "/" or NUL) is ignored in favour of the executable name.
  static std::filesystem::path homeFor(const char* xdgDataHome, const char* userHome,
                                       const std::optional<std::string>& bundleIdentifier,
                                       const std::string& executableName);
  static bool isSafePathComponent(std::string_view name);

  std::filesystem::path applicationHome() const override;
  std::vector<std::filesystem::path> documentDirectories() const override;
  std::optional<WallTime> creationDate(const std::filesystem::path& path) const override;

 private:
  std::filesystem::path home_;
};

}  // namespace vexora::platform
