#pragma once
#include <map>
#include <memory>
#include <string>

#include "platform/ManagedObjectModel.hpp"
#include "platform/PersistentStore.hpp"
#include "platform/linux/SqliteStatement.hpp"

struct sqlite3;

namespace vexora::platform {

// A store file in SQLite: one table per entity, keyed by "_pk" (never reused), with one column
// per attribute: texts as TEXT, dates as INTEGER nanoseconds since 1970, transformable values as
// JSON TEXT. Table and column names come only from the model; every value is a bound parameter.
class SqlitePersistentStore final : public PersistentStore {
 public:
  // Opens (creating when absent) the file, checks it and brings its tables up to the model.
  // Returns an SQLite result code; on failure `db` is null and `message` says what went wrong.
  static int openFile(const std::filesystem::path& url, const ManagedObjectModel& model,
                      sqlite3*& db, std::string& message);

  SqlitePersistentStore(sqlite3* db, std::shared_ptr<const ManagedObjectModel> model);
  ~SqlitePersistentStore() override;
  SqlitePersistentStore(const SqlitePersistentStore&) = delete;
  SqlitePersistentStore& operator=(const SqlitePersistentStore&) = delete;

  std::optional<StoreError> fetch(const EntityDescription& entity,
                                  const std::optional<std::vector<std::int64_t>>& keys,
                                  std::vector<Record>& records) override;
  std::optional<StoreError> save(const Changes& changes,
                                 std::vector<std::int64_t>& insertedKeys) override;
  std::optional<StoreError> batchDelete(
      const EntityDescription& entity,
      const std::optional<std::vector<std::int64_t>>& keys) override;
  std::optional<StoreError> snapshot(std::unique_ptr<StoreSnapshot>& snapshot) override;

  // The error of the connection's last failed call.
  static StoreError errorOf(sqlite3* db, int rc, const char* operation);

 private:
  enum class Operation { fetchAll, fetchKeys, insert, update, deleteOne, deleteAll, deleteKeys };
  static std::string sqlOf(const EntityDescription& entity, Operation operation);
  // The prepared statement of an operation on an entity, built on first use and then reused;
  // reset and unbound; null with `rc` set on failure.
  SqliteStatement* statement(const EntityDescription& entity, Operation operation, int& rc);
  int write(const Changes& changes, std::vector<std::int64_t>& insertedKeys);
  // One attempt; `lackedRoom` tells whether it failed for room (a write tried once more then).
  std::optional<StoreError> saveOnce(const Changes& changes,
                                     std::vector<std::int64_t>& insertedKeys, bool& lackedRoom);
  std::optional<StoreError> batchDeleteOnce(const EntityDescription& entity,
                                            const std::optional<std::vector<std::int64_t>>& keys,
                                            bool& lackedRoom);
  // Runs one of the transaction statements below, preparing it on first use.
  int run(const char* sql, SqliteStatement& statement);

  sqlite3* db_;
  const std::shared_ptr<const ManagedObjectModel>
      model_;  // keeps the entities (the keys below) alive
  std::map<std::pair<const EntityDescription*, Operation>, SqliteStatement> statements_;
  SqliteStatement begin_;
  SqliteStatement commit_;
  SqliteStatement rollback_;
};

}  // namespace vexora::platform
