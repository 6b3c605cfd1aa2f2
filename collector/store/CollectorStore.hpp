#pragma once
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/VX_Constant.hpp"
#include "store/CollectorBatch.hpp"

struct sqlite3;

namespace vexora::collector {

// The five texts every confirmed batch answer carries, per app.
inline constexpr std::array<std::string_view, 5> kMiscNames = {
    VX_Constant::MISC_CUSTOM_ONE, VX_Constant::MISC_CUSTOM_TWO, VX_Constant::MISC_CUSTOM_THREE,
    VX_Constant::MISC_CUSTOM_FOUR, VX_Constant::MISC_CUSTOM_FIVE};
using MiscTexts = std::array<std::string, 5>;
using MiscChanges = std::array<std::optional<std::string>, 5>;  // nothing: keep the text

struct CollectorApp {
  std::string key;
  std::string name;
  MiscTexts misc;
};

class CollectorCommitQueue;

// The collector's SQLite database: apps, installations, batches and their records, push tokens.
// Thread-safe. Reads go through a connection of their own and never wait for a write; writes
// are group-committed by one writer thread (CollectorCommitQueue) and return once durable.
// Throws SqliteError on database failure; each write stands or fails whole.
class CollectorStore {
 public:
  enum class Mode { readWrite, readOnly };
  struct Options {
    std::size_t maxGroupBatches = 0;  // writes per transaction; 0: all that wait
    // Records or steps of one batch per transaction: a larger batch is stored in parts, each
    // committed on its own, so that no other write waits for a whole backlog.
    std::size_t partRecords = 20'000;
    // The write-ahead log is checkpointed and cut back once it grows past this.
    std::int64_t walLimitBytes = 64 << 20;
    // Called between the parts of a batch, after one is committed and before the next; for tests.
    std::function<void()> betweenParts;
  };
  // Opens the file, creating it and the tables in read-write mode.
  explicit CollectorStore(const std::string& path, Mode mode = Mode::readWrite);
  CollectorStore(const std::string& path, Mode mode, Options options);
  ~CollectorStore();
  CollectorStore(const CollectorStore&) = delete;
  CollectorStore& operator=(const CollectorStore&) = delete;

  // Registers a new app and gives its key.
  std::string addApp(std::string_view name, const MiscChanges& misc);
  // False when no such app is registered.
  bool setMisc(std::string_view appKey, const MiscChanges& misc);
  std::optional<CollectorApp> findApp(std::string_view appKey);

  // The user id of the app's installation on the device, made at its first registration, which
  // is kept as its canonical text.
  std::string registerInstallation(std::string_view appKey, std::string_view deviceId,
                                   std::string_view sdkVersion, std::string_view appVersion,
                                   std::string_view registration);
  // The installation that the app key, user id and device id name together.
  std::optional<std::int64_t> findInstallation(std::string_view appKey, std::string_view userId,
                                               std::string_view deviceId);
  // Stores the batch in parts of Options::partRecords and returns once all of it is durable;
  // records that arrived before are kept once. One installation's batches are stored in turn.
  // After a failure what was committed stays, and the batch sent again goes on from there.
  void storeBatch(std::int64_t installation, CollectorBatch& batch);
  // Keeps the token of the app's installation on the device. An empty user id is one the library
  // has not been given yet: the installation is made if need be. False, keeping nothing, when the
  // user id is not the installation's.
  bool storeToken(std::string_view appKey, std::string_view deviceId, std::string_view userId,
                  std::string_view sdkVersion, std::string_view appVersion, std::string_view token);

  // Everything held, for people and tests.
  nlohmann::json dump();

 private:
  void write(const std::function<void(sqlite3*)>& work);

  const Options options_;
  std::mutex busyMutex_;
  std::condition_variable busyFreed_;
  std::set<std::int64_t> busy_;  // installations with a batch being stored
  std::mutex readMutex_;
  sqlite3* reader_ = nullptr;
  sqlite3* writer_ = nullptr;
  std::unique_ptr<CollectorCommitQueue> queue_;
};

}  // namespace vexora::collector
