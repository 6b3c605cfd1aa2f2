#pragma once
#include <filesystem>

#include "platform/linux/LinuxFileManager.hpp"

namespace vexora::test {

// A fresh temporary folder, removed with everything in it when the object goes, and a real
// file manager whose application home is that folder.
// Install with Platform::ScopedOverride scope({.fileManager = &home.fileManager()});
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return path_; }
  platform::LinuxFileManager& fileManager() { return fileManager_; }

 private:
  std::filesystem::path path_;
  platform::LinuxFileManager fileManager_;
};

}  // namespace vexora::test
