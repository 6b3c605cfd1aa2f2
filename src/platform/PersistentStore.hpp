#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/EntityDescription.hpp"
#include "platform/ManagedObject.hpp"
#include "platform/StoreError.hpp"
#include "platform/StoreSnapshot.hpp"

namespace vexora::platform {

class ManagedObjectModel;

// The file under a context: one table per entity. Not thread-safe: its context serialises calls.
// Like every store call, each returns its failure (nullopt on success) and hands what it makes
// through an out-parameter.
class PersistentStore {
 public:
  // One stored record as read from the file.
  struct Record {
    std::int64_t primaryKey = 0;
    ManagedObject::Values values;
  };

  // Everything one save writes, in one transaction.
  struct Changes {
    std::vector<const ManagedObject*> inserts;
    std::vector<const ManagedObject*> updates;
    std::vector<const ManagedObject*> deletes;
  };

  virtual ~PersistentStore() = default;

  // Opens the store file at `url` for `model`, creating it (and its folder) when absent and adding
  // the tables and columns that the model has and the file lacks. A damaged file is moved aside
  // under a time-stamped name (never deleted), a console line says so, and a new empty file takes
  // its place. `store` is the store opened, null on failure.
  static std::optional<StoreError> open(const std::filesystem::path& url,
                                        std::shared_ptr<const ManagedObjectModel> model,
                                        std::unique_ptr<PersistentStore>& store);

  // Every stored record of the entity, in insertion order; only those with the given keys when
  // `keys` is present.
  virtual std::optional<StoreError> fetch(const EntityDescription& entity,
                                          const std::optional<std::vector<std::int64_t>>& keys,
                                          std::vector<Record>& records) = 0;
  // Writes all changes or none. On success `insertedKeys` holds the new keys in insert order;
  // keys are never reused, even after the record they named is deleted.
  virtual std::optional<StoreError> save(const Changes& changes,
                                         std::vector<std::int64_t>& insertedKeys) = 0;
  // Deletes the entity's records (only those with the given keys when `keys` is present).
  virtual std::optional<StoreError> batchDelete(
      const EntityDescription& entity, const std::optional<std::vector<std::int64_t>>& keys) = 0;
  // A snapshot read of the file on a connection of its own, null on failure. It may outlive
  // this store.
  virtual std::optional<StoreError> snapshot(std::unique_ptr<StoreSnapshot>& snapshot) = 0;
};

}  // namespace vexora::platform
