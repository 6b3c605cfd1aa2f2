/*
 * Builds the store path from the application home and hands the store, opened at most once under a
 * mutex, to the single context.
 */
#include "platform/PersistentContainer.hpp"

#include "platform/FileManager.hpp"
#include "platform/PersistentStore.hpp"
#include "platform/Platform.hpp"

namespace vexora::platform {

PersistentContainer::PersistentContainer(const std::string& name,
                                         std::shared_ptr<const ManagedObjectModel> model)
    : model_(std::move(model)),
      storeURL_(defaultDirectoryURL() / (name + ".sqlite")),
      viewContext_(std::make_shared<ManagedObjectContext>(model_)) {}

std::filesystem::path PersistentContainer::defaultDirectoryURL() {
  return Platform::fileManager().applicationHome() / "Application Support";
}

std::optional<StoreError> PersistentContainer::loadPersistentStores() {
  std::lock_guard<std::mutex> lock(loadMutex_);
  // A later call, even after a failure, returns the recorded outcome without retrying the open.
  if (loaded_) return loadError_;
  loaded_ = true;
  std::unique_ptr<PersistentStore> store;
  if ((loadError_ = PersistentStore::open(storeURL_, model_, store))) return loadError_;
  viewContext_->setPersistentStore(std::move(store));
  return std::nullopt;
}

}  // namespace vexora::platform
