#pragma once
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/Clock.hpp"

namespace vexora::platform {

// Files of the host application. Thread-safe.
class FileManager {
 public:
  virtual ~FileManager() = default;
  static FileManager& defaultManager();

  // ${XDG_DATA_HOME:-$HOME/.local/share}/<bundle identifier, or the executable name>/.
  virtual std::filesystem::path applicationHome() const = 0;
  // The Documents folders of the current user (created on first use); empty when none can be had.
  virtual std::vector<std::filesystem::path> documentDirectories() const = 0;
  // The creation (birth) time of a file or folder, when the file system records one.
  virtual std::optional<WallTime> creationDate(const std::filesystem::path& path) const = 0;
};

}  // namespace vexora::platform
