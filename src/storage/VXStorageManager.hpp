#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/PersistentContainer.hpp"

namespace vexora {

// Owns the persistent container of the library's object model. One per process
// (VXOfflineStorage::vx_StorageManager()), never destroyed. Thread-safe.
class VXStorageManager {
 public:
  // Over the model resource compiled into the library.
  VXStorageManager();
  // Over another model resource; nullopt stands for a missing one.
  explicit VXStorageManager(std::optional<std::string> modelResource);
  VXStorageManager(const VXStorageManager&) = delete;
  VXStorageManager& operator=(const VXStorageManager&) = delete;

  // The container "VXEventsModel", built with its store on the first read, exactly once whatever
  // the threads. Null, for good, when the model resource is missing or unreadable. A store that
  // fails to load leaves the container without a store (its saves and fetches then fail).
  std::shared_ptr<platform::PersistentContainer> persistentContainer();
  void setPersistentContainer(std::shared_ptr<platform::PersistentContainer> container);

  // Saves the context when it holds unsaved changes.
  void saveContext();

 private:
  std::shared_ptr<platform::PersistentContainer> buildContainer() const;

  const std::optional<std::string> modelResource_;
  std::mutex buildMutex_;  // held while the one container is built
  std::mutex mutex_;       // guards the two members below; nothing else is taken under it
  bool built_ = false;
  std::shared_ptr<platform::PersistentContainer> persistentContainer_;
};

}  // namespace vexora
