#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/UserDefaults.hpp"
#include "platform/linux/SqliteStatement.hpp"

struct sqlite3;

namespace vexora::platform {

// Settings kept in memory and written through to an SQLite file, table
// defaults(key TEXT PRIMARY KEY, value TEXT) with each value as JSON text.
// A file that can't be opened leaves the settings in memory only; a damaged one is moved aside
// (renamed with a time stamp, never deleted) and a fresh file takes its place, seeded with
// whatever could still be read. Either way a console line says what happened.
class SqliteUserDefaults final : public UserDefaults {
 public:
  // Opens the file (creating it and its folder when needed) and loads every setting.
  explicit SqliteUserDefaults(std::filesystem::path path);
  ~SqliteUserDefaults() override;
  SqliteUserDefaults(const SqliteUserDefaults&) = delete;
  SqliteUserDefaults& operator=(const SqliteUserDefaults&) = delete;

  // Whether writes reach the file.
  bool isPersistent() const;
  const std::filesystem::path& path() const { return path_; }

  std::optional<nlohmann::json> value(std::string_view key) const override;
  void setValue(std::string_view key, const nlohmann::json& value) override;
  void removeObject(std::string_view key) override;

 private:
  using Values = std::map<std::string, nlohmann::json, std::less<>>;

  void open();
  int tryOpen(Values& loaded);
  int loadInto(Values& loaded);
  void closeDatabase();

  bool write(SqliteStatement& statement, std::string_view key, const std::string* text);
  std::string lastError() const;

  const std::filesystem::path path_;
  mutable std::shared_mutex mutex_;
  Values values_;
  sqlite3* db_ = nullptr;
  SqliteStatement upsert_;
  SqliteStatement delete_;
};

}  // namespace vexora::platform
