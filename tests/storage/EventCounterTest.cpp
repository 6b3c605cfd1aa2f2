/*
 * Tests getEventCountFor, which passes its callback the current count for a kind and stores the
 * advanced count. The count lives in a single EventCount record that holds a JSON dictionary of
 * numbers written as text. The fixture reads and seeds that record with raw SQL on the temporary
 * store, so expectations see exactly what was persisted. It also captures console lines to check
 * error reports. Cases cover the first request filling every kind, strict parsing of stored text,
 * records of the wrong shape, failed fetches and saves, store calls made from inside the callback,
 * counts surviving upload and restart, and concurrent requests on the background pool.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DispatchQueue.hpp"
#include "platform/Platform.hpp"
#include "storage/VXOfflineStorage.hpp"
#include "support/CapturingConsole.hpp"
#include "support/MockTimeEnvironment.hpp"
#include "support/TemporaryStore.hpp"

namespace vexora {
namespace {

using nlohmann::json;
using platform::Platform;

// Expecting exactly one entry right after the call checks that the callback ran once and before
// getEventCountFor returned. The empty fallback lets the test go on to its other expectations.
std::string countFor(EventTypeForCount kind) {
  std::vector<std::string> counts;
  VXOfflineStorage::getEventCountFor(kind, [&](const std::string& c) { counts.push_back(c); });
  EXPECT_EQ(counts.size(), 1u);
  return counts.empty() ? "" : counts.front();
}

class EventCounterTest : public testing::Test {
 protected:
  // The one counter record's dictionary, as stored.
  json storedCounts() {
    // Raw SQL bypasses the library's context, so this shows what reached the file, not what is
    // pending in memory.
    const auto rows = store_.query("SELECT eventCount FROM EventCount");
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? json() : json::parse(rows.front());
  }
  void seedCounts(const std::string& eventCountJson) {
    // Any store operation creates the tables; without it the raw INSERT below would find no
    // EventCount table.
    VXOfflineStorage::vx_FetchAllUserFlow();  // opens the store
    store_.execute("INSERT INTO EventCount (eventCount) VALUES ('" + eventCountJson + "')");
  }

  test::MockTimeEnvironment env_;
  test::CapturingConsole console_;
  // Declared after console_, so the override is built after the console and torn down before it.
  Platform::ScopedOverride consoleScope_{{.console = &console_}};
  test::TemporaryStore store_;
};

// Creating the record fills every kind at "1", then advances only the requested one: counting is
// stored as "2" after reporting "1".
TEST_F(EventCounterTest, FirstRequestCreatesTheRecordWithEveryKind) {
  EXPECT_EQ(countFor(EventTypeForCount::counting), "1");
  EXPECT_EQ(storedCounts(), json({{"simple", "1"},
                                  {"counting", "2"},
                                  {"computing", "1"},
                                  {"dailyUnique", "1"},
                                  {"permanentUnique", "1"},
                                  {"customUnique", "1"},
                                  {"revenue", "1"},
                                  {"age", "1"},
                                  {"gender", "1"}}));
  // From here on, each request reports the stored value and stores one more, per kind.
  EXPECT_EQ(countFor(EventTypeForCount::counting), "2");
  EXPECT_EQ(countFor(EventTypeForCount::simple), "1");
  EXPECT_EQ(storedCounts()["simple"], "2");
  EXPECT_EQ(storedCounts()["counting"], "3");
}

TEST_F(EventCounterTest, KindsCountIndependently) {
  EXPECT_EQ(countFor(EventTypeForCount::age), "1");
  EXPECT_EQ(countFor(EventTypeForCount::age), "2");
  EXPECT_EQ(countFor(EventTypeForCount::gender), "1");
}

// Stored text counts only if it is a whole decimal integer in the signed 64-bit range, with at
// most one leading sign and no spaces. Anything else is reported as "1" and stored as "2". For
// example, "+7" reports 7 and stores 8, and "007" reads as 7. "9223372036854775808" is one past
// the maximum, so it starts over at 1.
TEST_F(EventCounterTest, StoredCountsParseStrictly) {
  struct Case {
    const char* stored;
    const char* reported;
    const char* next;
  };
  const Case cases[] = {
      {"letters", "1", "2"},
      {"", "1", "2"},
      {" 5", "1", "2"},
      {"5 ", "1", "2"},
      {"99999999999999999999", "1", "2"},
      {"9223372036854775808", "1", "2"},
      {"+-5", "1", "2"},
      {"+", "1", "2"},
      {"0x10", "1", "2"},
      {"+7", "7", "8"},
      {"-3", "-3", "-2"},
      {"007", "7", "8"},
      {"0", "0", "1"},
      {"-9223372036854775808", "-9223372036854775808", "-9223372036854775807"},
      // The largest count can't advance: it is reported and kept, never wrapped.
      {"9223372036854775807", "9223372036854775807", "9223372036854775807"},
  };
  // A record must exist for the UPDATE below to have a row to change.
  seedCounts(R"({"revenue": "10"})");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("stored \"") + c.stored + "\"");
    // Each case rewrites the whole dictionary, keeping revenue so the check can show other kinds
    // are left alone.
    store_.execute(std::string("UPDATE EventCount SET eventCount = json_object('counting', '") +
                   c.stored + "', 'revenue', '10')");
    EXPECT_EQ(countFor(EventTypeForCount::counting), c.reported);
    // Only counting changes; unlike the first-request case, an existing record gets no missing
    // kinds added.
    EXPECT_EQ(storedCounts(), json({{"counting", c.next}, {"revenue", "10"}}));
  }
}

// When gender has no usable text value, or the record is not a dictionary, gender starts from "1"
// and "2" is stored. Expected results differ on the other keys: a missing key keeps age, but a
// non-text value elsewhere leaves only gender.
TEST_F(EventCounterTest, RecordOfAnotherShapeCountsFromOne) {
  struct Case {
    const char* what;
    const char* stored;  // SQL for the eventCount column
    json after;
  };
  const Case cases[] = {
      {"key missing", R"('{"age": "4"}')", {{"age", "4"}, {"gender", "2"}}},
      {"a number, not a text", R"('{"gender": 5, "age": "4"}')", {{"gender", "2"}}},
      {"a list", R"('["gender"]')", {{"gender", "2"}}},
      {"absent", "NULL", {{"gender", "2"}}},
      {"not JSON", R"('{gender')", {{"gender", "2"}}},
  };
  VXOfflineStorage::vx_FetchAllUserFlow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from exactly one record of its own shape.
    store_.execute("DELETE FROM EventCount");
    store_.execute(std::string("INSERT INTO EventCount (eventCount) VALUES (") + c.stored + ")");
    EXPECT_EQ(countFor(EventTypeForCount::gender), "1");
    EXPECT_EQ(storedCounts(), c.after);
  }
}

// Renaming the table makes the fetch fail: the request still reports "1" and SQLite's message is
// printed. After the rename back the table is empty, so the failed request wrote no record.
TEST_F(EventCounterTest, FailedFetchStillGivesOneCountAndStoresNothing) {
  VXOfflineStorage::vx_FetchAllUserFlow();
  store_.execute("ALTER TABLE EventCount RENAME TO hidden");
  console_.clear();
  EXPECT_EQ(countFor(EventTypeForCount::simple), "1");
  EXPECT_EQ(console_.lines(), std::vector<std::string>{"no such table: EventCount"});
  store_.execute("ALTER TABLE hidden RENAME TO EventCount");
  EXPECT_TRUE(store_.query("SELECT eventCount FROM EventCount").empty());
}

// The trigger aborts every UPDATE, so the save of this request's advance (to 3) fails, yet "2" is
// still handed out.
TEST_F(EventCounterTest, FailedSaveKeepsTheAdvanceForTheNextRequest) {
  countFor(EventTypeForCount::age);
  store_.execute(
      "CREATE TRIGGER refuse BEFORE UPDATE ON EventCount BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  console_.clear();
  EXPECT_EQ(countFor(EventTypeForCount::age), "2");
  EXPECT_EQ(console_.lines(), std::vector<std::string>{"disk says no"});
  store_.execute("DROP TRIGGER refuse");
  // The pending advance is seen by the next request and saved with it: no count is handed out
  // twice.
  EXPECT_EQ(countFor(EventTypeForCount::age), "3");
  // "3" was reported and "4" stored, so the failed advance was kept in memory rather than rolled
  // back.
  EXPECT_EQ(storedCounts()["age"], "4");
}

// The nested save has already stored its event when getEventCountFor returns, and its count is the
// one the outer request reported.
TEST_F(EventCounterTest, StoreOperationsInsideTheCallbackRunAtOnce) {
  VXOfflineStorage::getEventCountFor(EventTypeForCount::counting, [](const std::string& count) {
    VXOfflineStorage::vx_SaveEvent({{"name", "nested"}, {"countEvent", count}});
  });
  const auto events = VXOfflineStorage::vx_FetchAllStoredEvents().first;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]->textValue("vx_count"), "1");
  EXPECT_EQ(storedCounts()["counting"], "2");
}

// Three counts are used, their events deleted as an upload does, and the store reopened; the
// counter goes on at 4, so deleting events never resets it.
TEST_F(EventCounterTest, CountsGoOnAfterUploadAndRestart) {
  for (int i = 0; i < 3; ++i) {
    VXOfflineStorage::getEventCountFor(EventTypeForCount::revenue, [](const std::string& count) {
      VXOfflineStorage::vx_SaveEvent({{"name", "_revenue"}, {"countEvent", count}});
    });
  }
  auto [events, request] = VXOfflineStorage::vx_FetchAllStoredEvents();
  ASSERT_EQ(events.size(), 3u);
  VXOfflineStorage::deleteMultipleObjects(*request);
  store_.restart();
  EXPECT_EQ(countFor(EventTypeForCount::revenue), "4");
}

// Requests of one kind at once on the real background pool: distinct consecutive counts, one
// record.
TEST(EventCounterConcurrencyTest, ConcurrentRequestsGetDistinctConsecutiveCounts) {
  // No mock time environment here, so globalQueue is the real background pool.
  test::TemporaryStore store;
  constexpr int kRequests = 300;
  std::mutex mutex;
  std::vector<long long> counts;
  std::atomic<int> done{0};
  for (int i = 0; i < kRequests; ++i) {
    // Locals are captured by reference; the wait loop below keeps them alive until every task has
    // counted itself done.
    Platform::globalQueue().async([&] {
      VXOfflineStorage::getEventCountFor(
          EventTypeForCount::counting, [&](const std::string& count) {
            VXOfflineStorage::vx_SaveEvent({{"name", "c"}, {"countEvent", count}});
            // Callbacks run on pool threads, so the shared vector is guarded.
            std::lock_guard<std::mutex> lock(mutex);
            counts.push_back(std::stoll(count));
          });
      done.fetch_add(1);
    });
  }
  while (done.load() < kRequests) VXOfflineStorage::vx_FetchAllStoredEvents();
  std::sort(counts.begin(), counts.end());
  ASSERT_EQ(counts.size(), static_cast<std::size_t>(kRequests));
  // After sorting, entry i equal to i + 1 means counts 1 to 300 with no gap and no duplicate.
  for (int i = 0; i < kRequests; ++i) EXPECT_EQ(counts[i], i + 1);
  // Concurrent first requests still leave a single counter record.
  EXPECT_EQ(store.query("SELECT eventCount FROM EventCount").size(), 1u);
  EXPECT_EQ(VXOfflineStorage::vx_FetchAllStoredEvents().first.size(),
            static_cast<std::size_t>(kRequests));
}

}  // namespace
}  // namespace vexora
