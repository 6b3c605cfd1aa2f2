#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/BatchDeleteRequest.hpp"
#include "platform/FetchRequest.hpp"
#include "platform/ManagedObject.hpp"
#include "platform/StoreError.hpp"
#include "platform/StoreSnapshot.hpp"

namespace vexora::platform {

class ManagedObjectModel;
class PersistentStore;

// The one scratch pad over a store: inserted, changed and deleted objects stay pending until
// save() writes them all in one transaction. Every method is thread-safe and runs under one
// re-entrant lock, the same one performAndWait() holds, so a store operation started from inside
// another on the same thread runs at once. Made by a PersistentContainer (always as shared_ptr).
// Each store call returns its failure (nullopt on success) and hands what it makes through an
// out-parameter.
class ManagedObjectContext : public std::enable_shared_from_this<ManagedObjectContext> {
 public:
  using Objects = std::vector<std::shared_ptr<ManagedObject>>;

  explicit ManagedObjectContext(std::shared_ptr<const ManagedObjectModel> model);
  ManagedObjectContext(const ManagedObjectContext&) = delete;
  ManagedObjectContext& operator=(const ManagedObjectContext&) = delete;

  // The store that saves and fetches reach; without one they fail. Set by the container.
  void setPersistentStore(std::shared_ptr<PersistentStore> store);

  // Runs `work` on the calling thread under the context's lock, waiting for any other thread's
  // work first; at once when this thread already holds the lock.
  void performAndWait(const std::function<void()>& work);

  // A new pending object of the entity; null when the model has no such entity.
  std::shared_ptr<ManagedObject> insertNewObject(std::string_view entityName);
  // The same for an entity class T (T::entityName); null when the model's class for it is not T.
  template <class T>
  std::shared_ptr<T> insertNewObject() {
    return std::dynamic_pointer_cast<T>(insertNewObject(T::entityName));
  }
  // Marks an object for deletion at the next save (an unsaved insert is simply dropped).
  void deleteObject(const std::shared_ptr<ManagedObject>& object);

  bool hasChanges() const;
  // Writes every pending change in one transaction. On failure nothing is written and every
  // change stays pending for the next save. Nothing pending: succeeds without touching the store.
  std::optional<StoreError> save();

  // The stored records the request matches, in insertion order; with includesPendingChanges,
  // objects with unsaved changes stand in for their stored state, pending deletes are left out and
  // (for an unrestricted request) pending inserts follow. Every value is read inside the call.
  // `objects` is empty on failure.
  std::optional<StoreError> fetch(const FetchRequest& request, Objects& objects);
  // Deletes the matching records in the store file; pending changes are neither saved nor touched.
  std::optional<StoreError> execute(const BatchDeleteRequest& request);
  // A snapshot read of the store file (see StoreSnapshot), which needs no lock of this context
  // once made; null on failure (no store, or it can't be read).
  std::optional<StoreError> snapshot(std::unique_ptr<StoreSnapshot>& snapshot);

 private:
  friend class ManagedObject;

  // Called by an object, under the lock, when one of its values changed.
  void objectDidChange(const std::shared_ptr<ManagedObject>& object);
  std::optional<StoreError> entityAndStore(std::string_view entityName,
                                           const EntityDescription*& entity) const;

  const std::shared_ptr<const ManagedObjectModel> model_;
  mutable std::recursive_mutex mutex_;
  std::shared_ptr<PersistentStore> store_;
  std::vector<std::shared_ptr<ManagedObject>> inserted_;
  std::vector<std::shared_ptr<ManagedObject>> updated_;
  std::vector<std::shared_ptr<ManagedObject>> deleted_;
};

}  // namespace vexora::platform
