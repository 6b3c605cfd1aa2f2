#pragma once
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "CollectorPayload.hpp"

struct sqlite3;

namespace vexora::collector {

// The five texts every confirmed batch answer carries, per app.
inline constexpr std::array<const char*, 5> kMiscNames = {"custom_one", "custom_two", "custom_three",
                                                         "custom_four", "custom_five"};
using MiscTexts = std::array<std::string, 5>;
using MiscChanges = std::array<std::optional<std::string>, 5>;  // nothing: keep the text

struct CollectorApp {
  std::string key;
  std::string name;
  MiscTexts misc;
};

// The collector's SQLite database: apps, installations, batches and their records, push tokens.
// Thread-safe: one connection, one operation at a time. Throws SqliteError on database failure;
// every write is one transaction, so a failure leaves nothing behind.
class CollectorStore {
 public:
  enum class Mode { readWrite, readOnly };
  // Opens the file, creating it and the tables in read-write mode.
  explicit CollectorStore(const std::string& path, Mode mode = Mode::readWrite);
  ~CollectorStore();
  CollectorStore(const CollectorStore&) = delete;
  CollectorStore& operator=(const CollectorStore&) = delete;

  // Registers a new app and gives its key.
  std::string addApp(std::string_view name, const MiscChanges& misc);
  // False when no such app is registered.
  bool setMisc(std::string_view appKey, const MiscChanges& misc);
  std::optional<CollectorApp> findApp(std::string_view appKey);

  // The user id of the app's installation on the device, made at its first registration.
  std::string registerInstallation(std::string_view appKey, std::string_view deviceId,
                                   std::string_view sdkVersion, std::string_view appVersion,
                                   const nlohmann::json& registration);
  // The installation that the app key, user id and device id name together.
  std::optional<std::int64_t> findInstallation(std::string_view appKey, std::string_view userId,
                                               std::string_view deviceId);
  // Commits the whole batch at once; records that arrived before are kept once.
  void storeBatch(std::int64_t installation, const BatchPayload& batch);
  void storeToken(std::int64_t installation, std::string_view token);

  // Everything held, for people and tests.
  nlohmann::json dump();

 private:
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

}  // namespace vexora::collector
