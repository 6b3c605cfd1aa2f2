/*
 * Swaps in a fresh storage manager over a temporary home for one test, and gives the test its own
 * SQLite connections to read and alter the store file. The constructor installs the home's file
 * manager before the manager is built, then exchanges the new manager in and keeps the previous
 * one to put back.
 */
#include "support/TemporaryStore.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "storage/VXOfflineStorage.hpp"

namespace vexora::test {

namespace {

// A connection of the test's own, closed when the statement is done.
class Connection {
 public:
  explicit Connection(const std::filesystem::path& file) {
    // Opens READWRITE without CREATE, so a missing store file fails the test instead of producing
    // an empty one.
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "can't open " << file << ": " << sqlite3_errmsg(db_);
    }
    // Waits up to 5000 ms on a database the library has locked, instead of failing at once.
    sqlite3_busy_timeout(db_, 5000);
  }
  ~Connection() { sqlite3_close(db_); }
  sqlite3* db() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace

TemporaryStore::TemporaryStore() : TemporaryStore(std::nullopt, true) {}

TemporaryStore::TemporaryStore(std::optional<std::string> modelResource)
    : TemporaryStore(std::move(modelResource), false) {}

TemporaryStore::TemporaryStore(std::optional<std::string> modelResource, bool libraryModel)
    : modelResource_(std::move(modelResource)),
      libraryModel_(libraryModel),
      scope_({.fileManager = &home_.fileManager()}),
      manager_(makeManager()),
      previous_(VXOfflineStorage::exchangeStorageManagerForTesting(manager_.get())) {}

std::unique_ptr<VXStorageManager> TemporaryStore::makeManager() const {
  return libraryModel_ ? std::make_unique<VXStorageManager>()
                       : std::make_unique<VXStorageManager>(modelResource_);
}

TemporaryStore::~TemporaryStore() {
  // The previous manager goes back before this one is destroyed, so the process never points at a
  // freed manager.
  VXOfflineStorage::exchangeStorageManagerForTesting(previous_);
  manager_.reset();
}

std::filesystem::path TemporaryStore::storeFile() const {
  return home_.path() / "Application Support" / "VXEventsModel.sqlite";
}

void TemporaryStore::restart() {
  // The new manager is installed before the assignment destroys the old one.
  auto next = makeManager();
  VXOfflineStorage::exchangeStorageManagerForTesting(next.get());
  manager_ = std::move(next);
}

void executeSql(const std::filesystem::path& file, const std::string& sql) {
  Connection connection(file);
  char* error = nullptr;
  if (sqlite3_exec(connection.db(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << (error ? error : "?");
  }
  sqlite3_free(error);
}

void TemporaryStore::execute(const std::string& sql) const { executeSql(storeFile(), sql); }

std::vector<std::string> TemporaryStore::query(const std::string& sql) const {
  Connection connection(storeFile());
  std::vector<std::string> rows;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(connection.db(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(connection.db());
    return rows;
  }
  // Steps until no row is left; an error part-way through also ends the loop.
  while (sqlite3_step(s) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    rows.emplace_back(text ? text : "");
  }
  sqlite3_finalize(s);
  return rows;
}

}  // namespace vexora::test
