/*
 * Tests VXOfflineStorage's save, fetch and delete operations against a temporary store, under mock
 * time, with console output captured. Saved values are read back through record accessors or raw
 * SQL. Each fetch returns records together with a request, which deleteMultipleObjects later uses
 * to remove exactly what was fetched. Other cases cover restarts, failures forced by renaming
 * tables or adding SQL triggers, deletes by creation time or id, a damaged store file, and a
 * missing or unusable model. A final case runs concurrent saves on the real background pool while
 * fetches race them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "platform/DispatchQueue.hpp"
#include "platform/ManagedObject.hpp"
#include "platform/Platform.hpp"
#include "storage/VXOfflineStorage.hpp"
#include "storage/VXStorageManager.hpp"
#include "support/CapturingConsole.hpp"
#include "support/MockTimeEnvironment.hpp"
#include "support/ScopedIcuDefaults.hpp"
#include "support/TemporaryStore.hpp"

namespace vexora {
namespace {

using nlohmann::json;
using platform::Platform;
using platform::WallTime;
using namespace std::chrono_literals;

// An event dictionary as event calls pass it: date, time, duration and count as text, params as a
// one-element array of objects.
json eventRecord(const std::string& name, const std::string& count) {
  return {{"name", name},
          {"date", "2026-03-02"},
          {"time", "09:30:00"},
          {"duration", "0"},
          {"params", json::array({{{"name", "p"}, {"value", 7}}})},
          {"countEvent", count}};
}

// Missing attributes become "<absent>" so each record still takes a slot, and vector comparisons
// catch them.
std::vector<std::string> texts(const VXOfflineStorage::Records& records, const char* attribute) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r->textValue(attribute).value_or("<absent>"));
  return out;
}

// The mock clock's whole wall-clock seconds as text; session and flow ids saved in the test's
// first second equal it.
const std::string kTestSecond = std::to_string(test::ManualClock::kDefaultWallSeconds);

class VXOfflineStorageTest : public testing::Test {
 protected:
  test::MockTimeEnvironment env_;
  test::CapturingConsole console_;
  Platform::ScopedOverride consoleScope_{{.console = &console_}};
  test::TemporaryStore store_;
};

TEST_F(VXOfflineStorageTest, EventIsStoredAttributeByAttributeWithUtcCreationTime) {
  // A non-UTC zone and another locale show that createdDate is always formatted in UTC with a
  // +0000 offset.
  test::ScopedIcuDefaults zone("de_DE", "Asia/Kolkata");
  VXOfflineStorage::vx_SaveEvent(eventRecord("purchase", "12"));
  json partial = eventRecord("purchase", "12");
  partial.erase("countEvent");
  partial.erase("params");
  // Moves the second record's creation time 1 minute and 1 second past the first's.
  env_.clock().advance(61s);
  VXOfflineStorage::vx_SaveEvent(partial);

  auto [records, request] = VXOfflineStorage::vx_FetchAllStoredEvents();
  ASSERT_EQ(records.size(), 2u);
  ASSERT_TRUE(request);
  const auto& full = *records[0];
  EXPECT_EQ(full.textValue("vx_cName"), "purchase");
  EXPECT_EQ(full.textValue("vx_cDate"), "2026-03-02");
  EXPECT_EQ(full.textValue("vx_cTime"), "09:30:00");
  EXPECT_EQ(full.textValue("vx_cDuration"), "0");
  EXPECT_EQ(full.textValue("vx_count"), "12");
  EXPECT_EQ(full.transformableValue("vx_cParam"), eventRecord("", "")["params"]);
  // createdDate comes from the mock clock at save time, not from the dictionary's date and time
  // fields.
  EXPECT_EQ(full.textValue("createdDate"), "2026-03-02 09:30:00 +0000");
  // Keys left out of the dictionary stay absent rather than being stored as empty text.
  EXPECT_FALSE(records[1]->textValue("vx_count"));
  EXPECT_FALSE(records[1]->transformableValue("vx_cParam"));
  EXPECT_EQ(records[1]->textValue("createdDate"), "2026-03-02 09:31:01 +0000");
}

TEST_F(VXOfflineStorageTest, SessionDatesDefaultToNowAndIdsAreWholeSeconds) {
  // Dates in the past show that given dates are kept, not replaced by now.
  const WallTime start = env_.clock().now() - 90s;
  const WallTime end = env_.clock().now() - 5s;
  // 999 ms keeps the clock inside its first whole second, so ids still equal kTestSecond; they
  // take whole seconds, not rounded ones.
  env_.clock().advance(999ms);  // still the test's first second
  VXOfflineStorage::vx_SaveSession({{"start_date", start}, {"end_date", end}});
  VXOfflineStorage::vx_SaveSession({{"start_date", start}});
  VXOfflineStorage::vx_SaveSession({});

  auto [records, request] = VXOfflineStorage::vx_FetchAllSessions();
  ASSERT_EQ(records.size(), 3u);
  const WallTime now = env_.clock().now();
  EXPECT_EQ(records[0]->dateValue("start_date"), start);
  EXPECT_EQ(records[0]->dateValue("end_date"), end);
  // A missing end_date defaults to now, which is the clock after the advance.
  EXPECT_EQ(records[1]->dateValue("end_date"), now);
  EXPECT_EQ(records[2]->dateValue("start_date"), now);
  EXPECT_EQ(records[2]->dateValue("end_date"), now);
  EXPECT_EQ(texts(records, "id"), std::vector<std::string>(3, kTestSecond));
}

TEST_F(VXOfflineStorageTest, ScreenFlowStepsKeepTheirTextAndShareTheSecondsId) {
  // Dollar-joined text and the empty string are both stored as given; an empty step is not
  // dropped.
  VXOfflineStorage::vx_SaveUserFlow("Home$Cart");
  VXOfflineStorage::vx_SaveUserFlow("");
  auto [records, request] = VXOfflineStorage::vx_FetchAllUserFlow();
  EXPECT_EQ(texts(records, "userFlow"), (std::vector<std::string>{"Home$Cart", ""}));
  EXPECT_EQ(texts(records, "id"), std::vector<std::string>(2, kTestSecond));
}

// The request from an empty fetch still deletes nothing saved later, so it selects the fetched
// records, not the whole entity.
TEST_F(VXOfflineStorageTest, FetchOfNothingGivesARequestThatDeletesNothing) {
  auto [events, request] = VXOfflineStorage::vx_FetchAllStoredEvents();
  EXPECT_TRUE(events.empty());
  ASSERT_TRUE(request);
  VXOfflineStorage::vx_SaveEvent(eventRecord("later", "1"));
  VXOfflineStorage::deleteMultipleObjects(*request);
  EXPECT_EQ(VXOfflineStorage::vx_FetchAllStoredEvents().first.size(), 1u);
}

TEST_F(VXOfflineStorageTest, BatchDeleteRemovesWhatTheFetchReturnedAndNothingElse) {
  // Creates the counter record, so the final check can show batch deletes leave it alone.
  VXOfflineStorage::getEventCountFor(EventTypeForCount::simple, [](const std::string&) {});
  for (const char* n : {"a", "b"}) VXOfflineStorage::vx_SaveEvent(eventRecord(n, "1"));
  VXOfflineStorage::vx_SaveSession({});
  VXOfflineStorage::vx_SaveUserFlow("A");
  auto events = VXOfflineStorage::vx_FetchAllStoredEvents();
  auto sessions = VXOfflineStorage::vx_FetchAllSessions();
  auto flows = VXOfflineStorage::vx_FetchAllUserFlow();

  // Stored while the batch is on its way: they must survive its deletes.
  VXOfflineStorage::vx_SaveEvent(eventRecord("c", "1"));
  VXOfflineStorage::vx_SaveSession({});
  VXOfflineStorage::vx_SaveUserFlow("A$B");
  // Twice, as two overlapping uploads would: the second removes nothing more.
  for (int round = 0; round < 2; ++round) {
    for (auto* fetched : {&events, &sessions, &flows})
      VXOfflineStorage::deleteMultipleObjects(*fetched->second);
  }

  EXPECT_EQ(texts(VXOfflineStorage::vx_FetchAllStoredEvents().first, "vx_cName"),
            std::vector<std::string>{"c"});
  EXPECT_EQ(VXOfflineStorage::vx_FetchAllSessions().first.size(), 1u);
  EXPECT_EQ(texts(VXOfflineStorage::vx_FetchAllUserFlow().first, "userFlow"),
            std::vector<std::string>{"A$B"});
  // The counter record is not part of any fetched batch and survives.
  EXPECT_EQ(store_.query("SELECT eventCount FROM EventCount").size(), 1u);
}

TEST_F(VXOfflineStorageTest, RecordsAndCounterSurviveARestart) {
  VXOfflineStorage::vx_SaveEvent(eventRecord("kept", "1"));
  VXOfflineStorage::vx_SaveSession({});
  VXOfflineStorage::vx_SaveUserFlow("A");
  for (int i = 0; i < 3; ++i)
    VXOfflineStorage::getEventCountFor(EventTypeForCount::revenue, [](const std::string&) {});
  // Reopens from the file, so everything checked below was written to disk, not just held in the
  // context.
  store_.restart();
  EXPECT_EQ(texts(VXOfflineStorage::vx_FetchAllStoredEvents().first, "vx_cName"),
            std::vector<std::string>{"kept"});
  EXPECT_EQ(VXOfflineStorage::vx_FetchAllSessions().first.size(), 1u);
  EXPECT_EQ(VXOfflineStorage::vx_FetchAllUserFlow().first.size(), 1u);
  std::string count;
  VXOfflineStorage::getEventCountFor(EventTypeForCount::revenue,
                                     [&](const std::string& c) { count = c; });
  // Three counts were taken before the restart, so the next one is 4.
  EXPECT_EQ(count, "4");
}

// With its table hidden, each fetch returns no records and no request, so a caller has nothing to
// delete with. Events print "Failed 1001"; sessions and flows print "Failed".
TEST_F(VXOfflineStorageTest, FailedFetchPrintsItsLineAndHandsOutNoRequest) {
  struct Case {
    const char* table;
    // All three fetches share this signature, so one table drives them.
    VXOfflineStorage::FetchOutcome (*fetch)();
    const char* line;
  };
  const Case cases[] = {
      {"VXOfflEvents", &VXOfflineStorage::vx_FetchAllStoredEvents, "Failed 1001"},
      {"VXSessions", &VXOfflineStorage::vx_FetchAllSessions, "Failed"},
      {"UserFlow", &VXOfflineStorage::vx_FetchAllUserFlow, "Failed"},
  };
  // The first save creates the tables that the loop renames.
  VXOfflineStorage::vx_SaveUserFlow("opens the store");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    console_.clear();
    store_.execute(std::string("ALTER TABLE ") + c.table + " RENAME TO hidden");
    auto [records, request] = c.fetch();
    EXPECT_TRUE(records.empty());
    EXPECT_FALSE(request);
    EXPECT_EQ(console_.lines(), std::vector<std::string>{c.line});
    store_.execute(std::string("ALTER TABLE hidden RENAME TO ") + c.table);
  }
}

// A trigger aborts each insert: the save prints one line, made of the operation's prefix, SQLite's
// message and then ", {", and the table stays empty.
TEST_F(VXOfflineStorageTest, FailedSavePrintsItsLineAndTheRecordReachesTheFileLater) {
  struct Case {
    const char* table;
    std::function<void()> save;
    const char* prefix;
  };
  const std::vector<Case> cases = {
      {"VXOfflEvents", [] { VXOfflineStorage::vx_SaveEvent(eventRecord("e", "1")); },
       "Could not save. "},
      {"VXSessions", [] { VXOfflineStorage::vx_SaveSession({}); }, "Sesssion Could not save. "},
      {"UserFlow", [] { VXOfflineStorage::vx_SaveUserFlow("A"); }, "Could not save. "},
  };
  VXOfflineStorage::vx_SaveUserFlow("opens the store");
  // Removes the flow that opened the store, so the UserFlow case starts from zero rows.
  store_.execute("DELETE FROM UserFlow");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    console_.clear();
    store_.execute(std::string("CREATE TRIGGER refuse BEFORE INSERT ON ") + c.table +
                   " BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    c.save();
    const auto lines = console_.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(std::string(c.prefix) + "disk says no, {", 0), 0u) << lines[0];
    EXPECT_TRUE(store_.query(std::string("SELECT _pk FROM ") + c.table).empty());
    store_.execute("DROP TRIGGER refuse");
    // The next successful save of any operation writes the pending record too.
    VXOfflineStorage::getEventCountFor(EventTypeForCount::age, [](const std::string&) {});
    EXPECT_EQ(store_.query(std::string("SELECT _pk FROM ") + c.table).size(), 1u);
  }
}

TEST_F(VXOfflineStorageTest, DeletesByCreationTimeOrIdTakeTheFirstMatchOnly) {
  VXOfflineStorage::vx_SaveEvent(eventRecord("a", "1"));
  VXOfflineStorage::vx_SaveEvent(eventRecord("b", "1"));
  VXOfflineStorage::vx_SaveUserFlow("A");
  VXOfflineStorage::vx_SaveUserFlow("B");
  VXOfflineStorage::vx_SaveSession({});
  // Both events were created in the same mock second, so this matches both, yet only the first,
  // "a", is removed.
  VXOfflineStorage::deleteData("2026-03-02 09:30:00 +0000");
  // Both flows share the seconds id; again only the first match, "A", goes.
  VXOfflineStorage::deleteUserFlowData(kTestSecond);
  VXOfflineStorage::deleteSessionData(kTestSecond);
  // An id that matches nothing removes nothing and prints nothing the test objects to.
  VXOfflineStorage::deleteSessionData("no such id");
  EXPECT_EQ(texts(VXOfflineStorage::vx_FetchAllStoredEvents().first, "vx_cName"),
            std::vector<std::string>{"b"});
  EXPECT_EQ(texts(VXOfflineStorage::vx_FetchAllUserFlow().first, "userFlow"),
            std::vector<std::string>{"B"});
  EXPECT_TRUE(VXOfflineStorage::vx_FetchAllSessions().first.empty());
}

TEST_F(VXOfflineStorageTest, DamagedStoreFileIsMovedAsideAndNewRecordsAreKept) {
  VXOfflineStorage::vx_SaveUserFlow("before");
  store_.restart();
  // Overwrites the file after the restart, so the next open reads text instead of a database.
  std::ofstream(store_.storeFile(), std::ios::binary | std::ios::trunc)
      << "this is not a database, just text";
  console_.clear();
  // Opening finds the damage, prints one "is damaged" line, moves the file aside with a suffix
  // built from the mock clock's UTC time, and starts empty; "before" is lost.
  VXOfflineStorage::vx_SaveUserFlow("after");
  EXPECT_EQ(texts(VXOfflineStorage::vx_FetchAllUserFlow().first, "userFlow"),
            std::vector<std::string>{"after"});
  EXPECT_EQ(console_.count("is damaged"), 1u);
  EXPECT_TRUE(std::filesystem::exists(store_.storeFile().string() + ".damaged-20260302T093000Z"));
}

// With a missing, non-JSON or entity-less model: saves store nothing, the count callback still
// runs once with "1", and the fetch fails once with "Failed 1001" and no request.
TEST(VXOfflineStorageModelTest, WithoutAUsableModelNothingIsStoredAndNothingCrashes) {
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {"missing", std::nullopt},
      {"not JSON", std::string("<model/>")},
      {"without the entities", std::string(R"({"entities": []})")},
  };
  for (const auto& [what, resource] : cases) {
    SCOPED_TRACE(what);
    test::MockTimeEnvironment env;
    test::CapturingConsole console;
    Platform::ScopedOverride scope({.console = &console});
    // The model resource text to install, or nullopt for none at all.
    test::TemporaryStore store(resource);
    VXOfflineStorage::vx_SaveEvent(eventRecord("e", "1"));
    VXOfflineStorage::vx_SaveSession({});
    VXOfflineStorage::vx_SaveUserFlow("A");
    int calls = 0;
    VXOfflineStorage::getEventCountFor(EventTypeForCount::gender, [&](const std::string& c) {
      ++calls;
      EXPECT_EQ(c, "1");
    });
    EXPECT_EQ(calls, 1);
    auto [events, request] = VXOfflineStorage::vx_FetchAllStoredEvents();
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(request);
    EXPECT_EQ(console.count("Failed 1001"), 1u);
    // The fetch gave no request, so a hand-built one checks that deleting also survives the
    // unusable model.
    VXOfflineStorage::deleteMultipleObjects(platform::FetchRequest("VXOfflEvents"));
  }
}

// Event saves on the real background pool while fetches run: each fetched event is whole.
TEST(VXOfflineStorageConcurrencyTest, FetchSeesEveryEventWholeOrNotAtAll) {
  // No mock time environment, so globalQueue is the real background pool.
  test::TemporaryStore store;
  constexpr int kEvents = 200;
  std::atomic<int> done{0};
  for (int i = 0; i < kEvents; ++i) {
    // done is captured by reference; the wait loop below keeps it alive until every save has
    // finished.
    Platform::globalQueue().async([&done, i] {
      json record = eventRecord("e" + std::to_string(i), std::to_string(i));
      // Params carry i too, so each part of a record can be tied back to the same save.
      record["params"] = json::array({{{"name", "i"}, {"value", i}}});
      VXOfflineStorage::vx_SaveEvent(record);
      done.fetch_add(1);
    });
  }
  auto check = [](const VXOfflineStorage::Records& records) {
    for (const auto& r : records) {
      // "-1" for a missing count fails the name check, so partial records are caught.
      const std::string count = r->textValue("vx_count").value_or("-1");
      EXPECT_EQ(r->textValue("vx_cName"), "e" + count);
      EXPECT_EQ(r->transformableValue("vx_cParam"),
                json::array({{{"name", "i"}, {"value", std::stoi(count)}}}));
      EXPECT_TRUE(r->textValue("createdDate"));
    }
  };
  std::size_t fetched = 0;
  while (done.load() < kEvents) {
    auto records = VXOfflineStorage::vx_FetchAllStoredEvents().first;
    // Fetch sizes never shrink while saves run.
    EXPECT_GE(records.size(), fetched);
    fetched = records.size();
    check(records);
  }
  auto records = VXOfflineStorage::vx_FetchAllStoredEvents().first;
  check(records);
  // Every save is stored once the pool has finished.
  EXPECT_EQ(records.size(), static_cast<std::size_t>(kEvents));
}

}  // namespace
}  // namespace vexora
