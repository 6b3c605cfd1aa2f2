#pragma once
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ManagedObjectContext.hpp"
#include "platform/ManagedObjectModel.hpp"
#include "platform/StoreError.hpp"

namespace vexora::platform {

// A model, its store file and the one context over it. The store file is <directory>/<name>.sqlite.
// Thread-safe.
class PersistentContainer {
 public:
  // The store goes in defaultDirectoryURL().
  PersistentContainer(const std::string& name, std::shared_ptr<const ManagedObjectModel> model);
  PersistentContainer(const PersistentContainer&) = delete;
  PersistentContainer& operator=(const PersistentContainer&) = delete;

  // Opens the store file (see PersistentStore::open) and hands it to the context. Loads once:
  // later calls give the first call's outcome. On failure the context stays without a store.
  std::optional<StoreError> loadPersistentStores();

  ManagedObjectContext& viewContext() { return *viewContext_; }

 private:
  // <application home>/Application Support, read from the file manager in force.
  static std::filesystem::path defaultDirectoryURL();

  const std::shared_ptr<const ManagedObjectModel> model_;
  const std::filesystem::path storeURL_;
  const std::shared_ptr<ManagedObjectContext> viewContext_;
  std::mutex loadMutex_;
  bool loaded_ = false;
  std::optional<StoreError> loadError_;
};

}  // namespace vexora::platform
