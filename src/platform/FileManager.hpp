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
  // The file manager in force (Platform::fileManager()).
  static FileManager& defaultManager();

  // The application's own folder: ${XDG_DATA_HOME:-$HOME/.local/share}/<bundle identifier, or
  // the executable name>/ for the default. Fixed for the life of the object; not created here.
  virtual std::filesystem::path applicationHome() const = 0;
  // The Documents folders of the application (created on first use); empty when none can be had.
  virtual std::vector<std::filesystem::path> documentDirectories() const = 0;
  // The creation (birth) time of a file or folder; nullopt when it is missing or the file system
  // records no birth time.
  virtual std::optional<WallTime> creationDate(const std::filesystem::path& path) const = 0;
};

}  // namespace vexora::platform
