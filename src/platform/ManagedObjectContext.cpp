/*
 * Keeps three lists of shared objects (inserts, updates and deletes) under one recursive mutex and
 * hands them to the store as raw pointers on save. Objects enter these lists through
 * insertNewObject(), deleteObject() and objectDidChange(); the last is called from an object's
 * setValue() while the lock is held. save() gives inserted objects the keys the store returns and
 * clears every list only after the store reports success. fetch() merges stored records with the
 * pending lists, while execute() and snapshot() pass straight to the store.
 */
#include "platform/ManagedObjectContext.hpp"

#include <algorithm>
#include <unordered_map>

#include "platform/ManagedObjectModel.hpp"
#include "platform/PersistentStore.hpp"

namespace vexora::platform {

namespace {

using Objects = ManagedObjectContext::Objects;

// Compares by address, so every shared pointer to the same object is removed.
void removeFrom(Objects& objects, const ManagedObject* object) {
  objects.erase(std::remove_if(objects.begin(), objects.end(),
                               [&](const auto& o) { return o.get() == object; }),
                objects.end());
}

bool contains(const Objects& objects, const ManagedObject* object) {
  return std::any_of(objects.begin(), objects.end(),
                     [&](const auto& o) { return o.get() == object; });
}

// The error every store call returns when no store has been set: code 0 with a reason entry.
StoreError errorWithoutStore() {
  return StoreError{0, "The object store is not loaded", {{"reason", "no persistent store"}}};
}

}  // namespace

ManagedObjectContext::ManagedObjectContext(std::shared_ptr<const ManagedObjectModel> model)
    : model_(std::move(model)) {}

void ManagedObjectContext::setPersistentStore(std::shared_ptr<PersistentStore> store) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  store_ = std::move(store);
}

void ManagedObjectContext::performAndWait(const std::function<void()>& work) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  work();
}

std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObject(std::string_view entityName) {
  const EntityDescription* entity = model_->entity(entityName);
  if (!entity) return nullptr;
  // The object is made before the lock is taken; key 0 marks it temporary, and the constructor
  // pads the empty values to one slot per attribute.
  auto object = ManagedObject::make(model_, *entity, weak_from_this(), 0, ManagedObject::Values{});
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // With changed_ already set, objectDidChange() skips this object, so a change to an unsaved
  // insert never also lands in the updates.
  object->changed_ = true;
  inserted_.push_back(object);
  return object;
}

void ManagedObjectContext::deleteObject(const std::shared_ptr<ManagedObject>& object) {
  if (!object) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A second delete of the same object does nothing, so the deletes hold it at most once.
  if (object->deleted_) return;
  if (contains(inserted_, object.get())) {
    // An unsaved insert has no stored record: it is forgotten rather than marked deleted, and
    // because its key stays 0, objectDidChange() ignores later changes to it.
    removeFrom(inserted_, object.get());
    object->changed_ = false;
    return;
  }
  // The delete replaces any pending update of the object, so the store never gets both for one
  // record.
  removeFrom(updated_, object.get());
  object->deleted_ = true;
  deleted_.push_back(object);
}

void ManagedObjectContext::objectDidChange(const std::shared_ptr<ManagedObject>& object) {
  // An insert is already pending; one dropped before its save has no record to update.
  if (object->changed_ || object->deleted_ ||
      object->primaryKey_.load(std::memory_order_relaxed) == 0)
    return;
  // The flag keeps the object in the updates only once, however many values are set before the
  // save.
  object->changed_ = true;
  updated_.push_back(object);
}

bool ManagedObjectContext::hasChanges() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return !inserted_.empty() || !updated_.empty() || !deleted_.empty();
}

std::optional<StoreError> ManagedObjectContext::save() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // With nothing pending, this succeeds even without a store.
  if (inserted_.empty() && updated_.empty() && deleted_.empty()) return std::nullopt;
  if (!store_) return errorWithoutStore();
  PersistentStore::Changes changes;
  // The store gets raw pointers; the lists keep those objects alive for the length of the call.
  for (const auto& o : inserted_) changes.inserts.push_back(o.get());
  for (const auto& o : updated_) changes.updates.push_back(o.get());
  for (const auto& o : deleted_) changes.deletes.push_back(o.get());
  std::vector<std::int64_t> keys;
  // On failure the lists and flags stay as they were, so the same changes go to the next save.
  if (auto error = store_->save(changes, keys)) return error;
  // Keys pair with inserts by position: the store's i-th key belongs to the i-th insert. If fewer
  // keys come back, the remaining inserts keep key 0.
  for (std::size_t i = 0; i < inserted_.size() && i < keys.size(); ++i) {
    inserted_[i]->primaryKey_.store(keys[i], std::memory_order_release);
  }
  for (const auto& o : inserted_) o->changed_ = false;
  // Deleted objects keep deleted_ set, so later changes to them are still ignored.
  for (const auto& o : updated_) o->changed_ = false;
  inserted_.clear();
  updated_.clear();
  deleted_.clear();
  return std::nullopt;
}

std::optional<StoreError> ManagedObjectContext::entityAndStore(
    std::string_view entityName, const EntityDescription*& entity) const {
  // The entity is looked up before the store is checked, so an unknown name is reported even when
  // no store is set.
  entity = model_->entity(entityName);
  if (!entity) {
    return StoreError{0,
                      "The model has no entity named " + std::string(entityName),
                      {{"entity", std::string(entityName)}}};
  }
  if (!store_) return errorWithoutStore();
  return std::nullopt;
}

std::optional<StoreError> ManagedObjectContext::fetch(const FetchRequest& request,
                                                      Objects& objects) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Cleared first, so every failure path leaves the caller an empty list.
  objects.clear();
  const EntityDescription* entity = nullptr;
  if (auto error = entityAndStore(request.entityName, entity)) return error;
  std::vector<PersistentStore::Record> records;
  // primaryKeys() gives nullopt for an unrestricted request, and an empty list when no id names a
  // saved record of this entity.
  if (auto error = store_->fetch(*entity, request.primaryKeys(), records)) return error;

  // Objects with pending changes, by key, stand in for what the file holds.
  std::unordered_map<std::int64_t, std::shared_ptr<ManagedObject>> pending;
  if (request.includesPendingChanges) {
    // Only updates and deletes can stand in for stored records; inserts have key 0 and are added
    // after the loop.
    for (const auto* list : {&updated_, &deleted_}) {
      for (const auto& o : *list) {
        if (o->entity_ == entity)
          pending.emplace(o->primaryKey_.load(std::memory_order_relaxed), o);
      }
    }
  }
  objects.reserve(records.size());
  for (auto& record : records) {
    // A record with a pending object is replaced by that same instance, e.g. record 7 changed in
    // memory comes back as the changed object, and record 7 pending deletion is left out.
    if (const auto it = pending.find(record.primaryKey); it != pending.end()) {
      if (!it->second->deleted_) objects.push_back(it->second);
      continue;
    }
    // Every other record becomes a new object on each call, so two fetches return distinct
    // instances for the same unchanged record.
    objects.push_back(ManagedObject::make(model_, *entity, weak_from_this(), record.primaryKey,
                                          std::move(record.values)));
  }
  // Pending inserts have no key that an id list could name, so they join only an unrestricted
  // fetch, after the stored records.
  if (request.includesPendingChanges && !request.objectIDs) {
    for (const auto& o : inserted_) {
      if (o->entity_ == entity) objects.push_back(o);
    }
  }
  return std::nullopt;
}

std::optional<StoreError> ManagedObjectContext::execute(const BatchDeleteRequest& request) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const EntityDescription* entity = nullptr;
  if (auto error = entityAndStore(request.fetchRequest.entityName, entity)) return error;
  // The context's lists are not consulted, so a pending update to a record removed here still goes
  // to the store at the next save.
  return store_->batchDelete(*entity, request.fetchRequest.primaryKeys());
}

std::optional<StoreError> ManagedObjectContext::snapshot(std::unique_ptr<StoreSnapshot>& snapshot) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Reset first so the out-parameter is null on every failure path, including a missing store.
  snapshot.reset();
  if (!store_) return errorWithoutStore();
  return store_->snapshot(snapshot);
}

}  // namespace vexora::platform
