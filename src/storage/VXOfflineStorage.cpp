#include "storage/VXOfflineStorage.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string_view>

#include "core/Date.hpp"
#include "core/NumberText.hpp"
#include "core/VX_SimpleEvent.hpp"
#include "platform/BatchDeleteRequest.hpp"
#include "platform/Console.hpp"
#include "platform/ManagedObjectContext.hpp"
#include "platform/Platform.hpp"
#include "storage/EventCount.hpp"
#include "storage/UserFlow.hpp"
#include "storage/VXOfflEvents.hpp"
#include "storage/VXSessions.hpp"
#include "storage/VXStorageManager.hpp"

namespace vexora {

using nlohmann::json;
using platform::FetchRequest;
using platform::ManagedObject;
using platform::ManagedObjectContext;
using platform::Platform;
using platform::StoreError;

namespace {

std::atomic<VXStorageManager*> g_managerForTesting{nullptr};

// Inside storeTogether on this thread: the operations leave their changes pending, and the
// enclosing call saves them all at once.
thread_local int t_savesHeld = 0;
// The counter record as the enclosing storeTogether has it: nothing else can change it meanwhile,
// so its counter requests read it once.
thread_local std::shared_ptr<ManagedObject> t_heldCounter;

void print(const std::string& line) { Platform::console().printLine(line); }

void printWithError(const std::string& fixedText, const StoreError& error) {
  print(fixedText + error.localizedDescription + ", " + error.userInfoDescription());
}

// Runs `work` on the store's context under its lock; false when there is no container.
template <typename Work>
bool withContext(Work&& work) {
  auto container = VXOfflineStorage::vx_StorageManager().persistentContainer();
  if (!container) return false;
  ManagedObjectContext& context = container->viewContext();
  context.performAndWait([&] { work(context); });
  return true;
}

// Inserts one record of the entity class, lets `fill` set it, and saves the context.
template <typename Entity, typename Fill>
void insertAndSave(const std::string& failureText, Fill&& fill) {
  withContext([&](ManagedObjectContext& context) {
    auto record = context.insertNewObject<Entity>();
    if (!record) return;
    fill(*record);
    if (t_savesHeld > 0) return;
    if (auto error = context.save()) printWithError(failureText, *error);
  });
}

// Whole seconds since 1970, cut toward zero.
std::string secondsSince1970(platform::WallTime time) {
  return std::to_string(
      std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count());
}

// A text attribute from an event record's value: texts as they are, numbers and Booleans as
// their JSON text; anything else leaves the attribute absent.
std::optional<std::string> textOf(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number() || value.is_boolean()) return value.dump();
  return std::nullopt;
}

template <typename Entity>
VXOfflineStorage::FetchOutcome fetchAll(const std::string& failureLine) {
  VXOfflineStorage::FetchOutcome outcome;
  const bool ran = withContext([&](ManagedObjectContext& context) {
    // Only what the file holds: an unsaved record has no id that a later delete could match.
    FetchRequest request = Entity::fetchRequest();
    request.includesPendingChanges = false;
    ManagedObjectContext::Objects objects;
    if (context.fetch(request, objects)) {
      print(failureLine);
      return;
    }
    FetchRequest matching = request;
    matching.objectIDs.emplace();
    matching.objectIDs->reserve(objects.size());
    for (const auto& record : objects) matching.objectIDs->push_back(record->objectID());
    outcome = {std::move(objects), std::move(matching)};
  });
  if (!ran) print(failureLine);
  return outcome;
}

template <typename Entity>
void deleteFirstWhere(platform::Attribute<std::string> attribute, const std::string& text,
                      const std::string& failureText) {
  withContext([&](ManagedObjectContext& context) {
    ManagedObjectContext::Objects objects;
    context.fetch(Entity::fetchRequest(), objects);
    const auto found = std::find_if(objects.begin(), objects.end(), [&](const auto& record) {
      return record->value(attribute) == text;
    });
    if (found == objects.end()) return;
    context.deleteObject(*found);
    if (auto error = context.save()) printWithError(failureText, *error);
  });
}

// A stored count: an optional sign and one or more decimal digits, nothing else, within 64 bits.
std::optional<std::int64_t> parseCount(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  return NumberText::wholeNumber(text);
}

// The counter dictionary of a record; empty when absent or not a text-to-text dictionary.
json countsOf(std::optional<json> value) {
  if (!value || !value->is_object()) return json::object();
  for (const auto& count : *value) {
    if (!count.is_string()) return json::object();
  }
  return std::move(*value);
}

}  // namespace

VXStorageManager& VXOfflineStorage::vx_StorageManager() {
  if (auto* manager = g_managerForTesting.load(std::memory_order_acquire)) return *manager;
  static auto* manager = new VXStorageManager;
  return *manager;
}

VXStorageManager* VXOfflineStorage::exchangeStorageManagerForTesting(VXStorageManager* manager) {
  return g_managerForTesting.exchange(manager, std::memory_order_acq_rel);
}

void VXOfflineStorage::vx_SaveEvent(const json& event) {
  static constexpr std::pair<platform::Attribute<std::string>, std::string_view> kTexts[] = {
      {VXOfflEvents::vx_cNameAttribute, VX_SimpleEvent::kNAME},
      {VXOfflEvents::vx_cDateAttribute, VX_SimpleEvent::kDATE},
      {VXOfflEvents::vx_cTimeAttribute, VX_SimpleEvent::kTIME},
      {VXOfflEvents::vx_cDurationAttribute, VX_SimpleEvent::kDURATION},
      {VXOfflEvents::vx_countAttribute, VX_SimpleEvent::kCOUNT},
  };
  insertAndSave<VXOfflEvents>("Could not save. ", [&](VXOfflEvents& record) {
    const auto find = [&](std::string_view key) -> const json* {
      if (!event.is_object()) return nullptr;
      const auto found = event.find(key);
      return found == event.end() ? nullptr : &*found;
    };
    // A key that the record lacks leaves its attribute absent.
    for (const auto& [attribute, key] : kTexts) {
      if (const json* value = find(key)) record.setValue(attribute, textOf(*value));
    }
    if (const json* params = find(VX_SimpleEvent::kPARAMS)) record.set_vx_cParam(*params);
    record.set_createdDate(Date::now().description());
  });
}

void VXOfflineStorage::vx_SaveSession(const SessionRecord& session) {
  insertAndSave<VXSessions>("Sesssion Could not save. ", [&](VXSessions& record) {
    const platform::WallTime now = Platform::clock().now();
    const auto start = session.find("start_date");
    const auto end = session.find("end_date");
    record.set_start_date(start != session.end() ? start->second : now);
    record.set_end_date(end != session.end() ? end->second : now);
    record.set_id(secondsSince1970(now));
  });
}

void VXOfflineStorage::vx_SaveUserFlow(const std::string& step) {
  insertAndSave<UserFlow>("Could not save. ", [&](UserFlow& record) {
    record.set_userFlow(step);
    record.set_id(secondsSince1970(Platform::clock().now()));
  });
}

VXOfflineStorage::FetchOutcome VXOfflineStorage::vx_FetchAllStoredEvents() {
  return fetchAll<VXOfflEvents>("Failed 1001");
}

VXOfflineStorage::FetchOutcome VXOfflineStorage::vx_FetchAllSessions() {
  return fetchAll<VXSessions>("Failed");
}

VXOfflineStorage::FetchOutcome VXOfflineStorage::vx_FetchAllUserFlow() {
  return fetchAll<UserFlow>("Failed");
}

std::unique_ptr<platform::StoreSnapshot> VXOfflineStorage::snapshot() {
  std::unique_ptr<platform::StoreSnapshot> snapshot;
  withContext([&](ManagedObjectContext& context) { context.snapshot(snapshot); });
  return snapshot;
}

void VXOfflineStorage::deleteMultipleObjects(const FetchRequest& fetchRequest) {
  // A failure is dropped: the records stay and go out with the next upload.
  withContext([&](ManagedObjectContext& context) {
    context.execute(platform::BatchDeleteRequest(fetchRequest));
  });
}

void VXOfflineStorage::deleteData(const std::string& createdDate) {
  deleteFirstWhere<VXOfflEvents>(VXOfflEvents::createdDateAttribute, createdDate,
                                 "Could not save. ");
}

void VXOfflineStorage::deleteSessionData(const std::string& id) {
  deleteFirstWhere<VXSessions>(VXSessions::idAttribute, id, "Sesssion Could not save. ");
}

void VXOfflineStorage::deleteUserFlowData(const std::string& id) {
  deleteFirstWhere<UserFlow>(UserFlow::idAttribute, id, "Could not save. ");
}

void VXOfflineStorage::storeTogether(const std::function<void()>& operations) {
  const bool ran = withContext([&](ManagedObjectContext& context) {
    {
      struct Held {
        Held() { ++t_savesHeld; }
        ~Held() {
          if (--t_savesHeld == 0) t_heldCounter.reset();
        }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
      } held;
      operations();
    }
    // Nested inside another: the outermost one saves.
    if (t_savesHeld > 0) return;
    if (auto error = context.save()) printWithError("Could not save. ", *error);
  });
  // Without a store each operation still runs, and fails as it does alone.
  if (!ran) operations();
}

void VXOfflineStorage::getEventCountFor(EventTypeForCount kind,
                                        const std::function<void(const std::string&)>& callback) {
  const std::string key(counterKey(kind));
  const bool ran = withContext([&](ManagedObjectContext& context) {
    std::shared_ptr<ManagedObject> record = t_savesHeld > 0 ? t_heldCounter : nullptr;
    if (!record) {
      ManagedObjectContext::Objects objects;
      if (const auto error = context.fetch(EventCount::fetchRequest(), objects)) {
        callback("1");
        print(error->localizedDescription);
        return;
      }
      if (!objects.empty()) record = std::move(objects.front());
    }
    if (record) {
      auto counts = countsOf(record->value(EventCount::eventCountAttribute));
      const auto stored = counts.find(key);
      const std::int64_t n =
          parseCount(stored == counts.end() ? "1" : stored->get_ref<const std::string&>())
              .value_or(1);
      callback(std::to_string(n));
      // The largest count can't advance: it stays, rather than wrapping to a negative one.
      counts[key] = std::to_string(n == std::numeric_limits<std::int64_t>::max() ? n : n + 1);
      record->setValue(EventCount::eventCountAttribute, std::move(counts));
    } else {
      json counts = json::object();
      for (EventTypeForCount k : kAllEventTypesForCount) counts[std::string(counterKey(k))] = "1";
      counts[key] = "2";
      auto created = context.insertNewObject<EventCount>();
      if (created) created->set_eventCount(std::move(counts));
      record = std::move(created);
      callback("1");
    }
    if (t_savesHeld > 0) {
      t_heldCounter = std::move(record);
      return;
    }
    if (auto error = context.save()) print(error->localizedDescription);
  });
  // Without a store the caller still gets its one count.
  if (!ran) callback("1");
}

}  // namespace vexora
