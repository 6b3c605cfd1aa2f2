#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Clock.hpp"
#include "platform/FetchRequest.hpp"
#include "platform/ManagedObject.hpp"
#include "platform/StoreSnapshot.hpp"
#include "storage/EventTypeForCount.hpp"

namespace vexora {

class VXStorageManager;

// The object store as the rest of the library sees it: insert-and-save, fetch-all and delete
// operations over the one context. Each operation is one unit under the context's re-entrant lock
// and runs synchronously on the calling thread; failures are printed, never returned.
class VXOfflineStorage {
 public:
  using Records = std::vector<std::shared_ptr<platform::ManagedObject>>;
  // The records fetched and a request matching exactly them (absent when the fetch failed).
  using FetchOutcome = std::pair<Records, std::optional<platform::FetchRequest>>;
  // "start_date" and "end_date".
  using SessionRecord = std::map<std::string, platform::WallTime>;

  VXOfflineStorage() = default;  // nothing makes one: every operation is class-level

  // The process's one manager, made on first use from any thread.
  static VXStorageManager& vx_StorageManager();

  // Stores an event record ("name", "date", "time", "params", "duration", "countEvent") as one
  // VXOfflEvents record stamped with its creation time.
  static void vx_SaveEvent(const nlohmann::json& event);
  static FetchOutcome vx_FetchAllStoredEvents();
  // Deletes the first event whose createdDate is `createdDate`.
  static void deleteData(const std::string& createdDate);
  // Deletes, in the store file, every record the request matches.
  static void deleteMultipleObjects(const platform::FetchRequest& fetchRequest);

  // Stores a finished foreground session; a missing date is taken as now.
  static void vx_SaveSession(const SessionRecord& session);
  static FetchOutcome vx_FetchAllSessions();
  // Deletes the first session whose id is `id`.
  static void deleteSessionData(const std::string& id);

  static void vx_SaveUserFlow(const std::string& step);
  static FetchOutcome vx_FetchAllUserFlow();
  // Deletes the first screen-flow step whose id is `id`.
  static void deleteUserFlowData(const std::string& id);

  // A read of every entity as the store file holds it now, which keeps no lock of the store while
  // it is read; null when there is no store or it can't be read.
  static std::unique_ptr<platform::StoreSnapshot> snapshot();

  // Calls `callback` exactly once, on this thread and before returning, with the kind's count as
  // decimal text, then advances the stored count. Store operations the callback starts run at once.
  static void getEventCountFor(EventTypeForCount kind,
                               const std::function<void(const std::string&)>& callback);

  // Runs `operations` as one store operation: the store operations it starts on this thread
  // leave their changes pending, and one save at its end writes them all in one transaction (a
  // failed save prints "Could not save. " with the error once and keeps them pending, as a
  // failed save of one record does).
  static void storeTogether(const std::function<void()>& operations);

  // For tests: puts `manager` in place of the process's one (null restores it); returns the one
  // it replaces (null for the process's own).
  static VXStorageManager* exchangeStorageManagerForTesting(VXStorageManager* manager);
};

}  // namespace vexora
