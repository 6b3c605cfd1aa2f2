#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/Platform.hpp"
#include "storage/VXStorageManager.hpp"
#include "support/TempHome.hpp"

namespace vexora::test {

// Runs SQL on a store file through a connection of its own, as another program would (to break
// a store under the library's feet); fails the test on an error.
void executeSql(const std::filesystem::path& file, const std::string& sql);

// A fresh object store for one test: a temporary application home installed as the file manager,
// and a storage manager of its own in place of the process's one (built on first use, like the
// real one). Both are restored when it goes; finish store work first. Declare it after a
// MockTimeEnvironment, if any, so that it ends first.
class TemporaryStore {
 public:
  TemporaryStore();
  // Over another model resource; nullopt stands for a missing one.
  explicit TemporaryStore(std::optional<std::string> modelResource);
  ~TemporaryStore();
  TemporaryStore(const TemporaryStore&) = delete;
  TemporaryStore& operator=(const TemporaryStore&) = delete;

  // <home>/Application Support/VXEventsModel.sqlite
  std::filesystem::path storeFile() const;

  // What a new process finds: the current manager is closed and a new one takes its place.
  void restart();
  // executeSql() on the store file.
  void execute(const std::string& sql) const;
  // The first column of each row of a query, as text ("" for NULL).
  std::vector<std::string> query(const std::string& sql) const;

 private:
  TemporaryStore(std::optional<std::string> modelResource, bool libraryModel);
  std::unique_ptr<VXStorageManager> makeManager() const;

  std::optional<std::string> modelResource_;
  bool libraryModel_;
  TempHome home_;
  platform::Platform::ScopedOverride scope_;
  std::unique_ptr<VXStorageManager> manager_;
  VXStorageManager* previous_ = nullptr;
};

}  // namespace vexora::test
