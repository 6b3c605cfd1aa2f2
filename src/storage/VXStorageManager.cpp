#include "storage/VXStorageManager.hpp"

#include "platform/Console.hpp"
#include "platform/ManagedObjectModel.hpp"
#include "platform/Platform.hpp"

namespace vexora {

using platform::Platform;

namespace {

// The object model, a resource of the library kept beside this file and compiled in.
constexpr std::string_view kModelResource =
#include "storage/VXEventsModel.json.inc"
    ;

void reportUnresolved(const platform::StoreError& error) {
  Platform::console().printLine("Unresolved error " + error.localizedDescription + ", " +
                                error.userInfoDescription());
}

}  // namespace

VXStorageManager::VXStorageManager() : VXStorageManager(std::string(kModelResource)) {}

VXStorageManager::VXStorageManager(std::optional<std::string> modelResource)
    : modelResource_(std::move(modelResource)) {}

std::shared_ptr<platform::PersistentContainer> VXStorageManager::buildContainer() const {
  if (!modelResource_) {
    Platform::console().printLine(
        "VXEventsModel could not be loaded: the model resource is missing");
    return nullptr;
  }
  std::string why;
  auto model = platform::ManagedObjectModel::load(*modelResource_, why);
  if (!model) {
    Platform::console().printLine("VXEventsModel could not be loaded: " + why);
    return nullptr;
  }
  auto container = std::make_shared<platform::PersistentContainer>("VXEventsModel",
                                                                   std::move(model));
  if (auto error = container->loadPersistentStores()) reportUnresolved(*error);
  return container;
}

std::shared_ptr<platform::PersistentContainer> VXStorageManager::persistentContainer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (built_) return persistentContainer_;
  }
  // Loading the store takes the context's lock, and work inside the context asks for the
  // container: building under its own lock keeps mutex_ a leaf, so the two never wait on each
  // other.
  std::lock_guard<std::mutex> building(buildMutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (built_) return persistentContainer_;
  }
  auto container = buildContainer();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!built_) {
    built_ = true;
    persistentContainer_ = std::move(container);
  }
  return persistentContainer_;
}

void VXStorageManager::setPersistentContainer(
    std::shared_ptr<platform::PersistentContainer> container) {
  std::lock_guard<std::mutex> lock(mutex_);
  built_ = true;
  persistentContainer_ = std::move(container);
}

void VXStorageManager::saveContext() {
  auto container = persistentContainer();
  if (!container) return;
  auto& context = container->viewContext();
  context.performAndWait([&] {
    if (!context.hasChanges()) return;
    if (auto error = context.save()) reportUnresolved(*error);
  });
}

}  // namespace vexora
