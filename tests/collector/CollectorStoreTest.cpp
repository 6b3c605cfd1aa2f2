// The collector's database on its own: what a batch leaves behind, and what a failure leaves.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "CollectorTestServer.hpp"
#include "service/CollectorBatchReader.hpp"
#include "store/SqliteStatement.hpp"

namespace vexora::collector::test {
namespace {

using nlohmann::json;

CollectorBatch readBatch(const json& body) {
  CollectorError error;
  std::istringstream stream(body.dump());
  std::optional<CollectorBatch> batch = CollectorBatchReader::read(stream, error);
  if (!batch) throw std::runtime_error(error.reason);
  return std::move(*batch);
}

class CollectorStoreTest : public ::testing::Test {
 protected:
  CollectorStoreTest() : store_(file()) {
    appKey_ = store_.addApp("demo", {});
    store_.registerInstallation(appKey_, "device", "4.1.0", "1.0", "{}");
    installation_ = *store_.findInstallation(appKey_, userId(), "device");
  }

  std::string file() const { return (folder_.path() / "store.sqlite").string(); }
  std::string userId() { return store_.dump()["installations"][0]["userId"]; }

  static CollectorBatch read(const json& body) { return readBatch(body); }
  // What a fresh database holds after the batches, from one installation.
  static json heldAfter(const std::vector<json>& bodies) {
    TemporaryFolder folder;
    CollectorStore store((folder.path() / "store.sqlite").string());
    const std::string app = store.addApp("demo", {});
    const std::string user = store.registerInstallation(app, "device", "4.1.0", "1.0", "{}");
    const std::int64_t installation = *store.findInstallation(app, user, "device");
    for (const json& body : bodies) {
      CollectorBatch batch = read(body);
      store.storeBatch(installation, batch);
    }
    return store.dump();
  }
  void store(const json& body) {
    CollectorBatch batch = read(body);
    store_.storeBatch(installation_, batch);
  }

  std::vector<std::string> flows() {
    std::vector<std::string> out;
    const json held = store_.dump();
    for (const json& f : held["flows"]) out.push_back(f["step"]);
    return out;
  }

  TemporaryFolder folder_;
  CollectorStore store_;
  std::string appKey_;
  std::int64_t installation_ = 0;
};

TEST_F(CollectorStoreTest, ATickThatStillCarriesAnEarlierBatchAddsOnlyWhatIsNew) {
  store(batchBody({event("a", 1)}, {}, {"Home", "Home$Shop", "Home"}, "10:00:00"));
  // Built before the earlier batch's records were deleted: they come again, with one more step.
  store(batchBody({event("a", 1), event("b", 1)}, {}, {"Home", "Home$Shop", "Home", "Home"},
                  "10:00:30"));
  EXPECT_EQ(flows(), (std::vector<std::string>{"Home", "Home$Shop", "Home", "Home"}));
  EXPECT_EQ(store_.dump()["events"].size(), 2u);
}

TEST_F(CollectorStoreTest, StepsRepeatedAfterTheEarlierBatchWasConfirmedAreNewSteps) {
  store(batchBody({event("a", 1)}, {}, {"Home$Shop"}, "10:00:00"));
  // Nothing of the first batch is carried again: its records were deleted, so the step is new.
  store(batchBody({event("a", 2)}, {}, {"Home$Shop"}, "10:00:30"));
  EXPECT_EQ(flows(), (std::vector<std::string>{"Home$Shop", "Home$Shop"}));
}

// Where the wire cannot tell a resend from a new record: the rule the collector keeps.
TEST_F(CollectorStoreTest, ResentRecordsAreKeptOnceAndNewEqualOnesAreKept) {
  struct Case {
    const char* what;
    std::vector<json> batches;
    std::size_t steps;
    std::size_t sessions;
  };
  const Case cases[] = {
      {"a second upload timer sends the same steps",
       {batchBody({}, {}, {"Home", "Home$Cart"}, "10:00:00"),
        batchBody({}, {}, {"Home", "Home$Cart"}, "10:00:04")},
       2,
       0},
      {"steps sent alone again after a restart between the deletes",
       {batchBody({event("a", 1)}, {session("09:00:00", "40")}, {"Home", "Home$Cart"}, "10:00:00"),
        batchBody({}, {}, {"Home", "Home$Cart"}, "18:30:00")},
       2,
       1},
      {"steps sent alone again, with one step more",
       {batchBody({}, {}, {"Home"}, "10:00:00"), batchBody({}, {}, {"Home", "Home"}, "10:00:30")},
       2,
       0},
      {"a session of a second or more sent again in a later batch",
       {batchBody({}, {session("09:00:00", "40")}, {}, "10:00:00"),
        batchBody({event("b", 1)}, {session("09:00:00", "40")}, {}, "10:00:30")},
       0,
       1},
      {"a new visit of under a second, equal to an earlier one",
       {batchBody({}, {session("09:00:00", "0")}, {}, "09:00:00"),
        batchBody({}, {session("09:00:00", "0")}, {}, "09:00:30")},
       0,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const json held = heldAfter(c.batches);
    EXPECT_EQ(held["flows"].size(), c.steps);
    EXPECT_EQ(held["sessions"].size(), c.sessions);
  }
}

TEST_F(CollectorStoreTest, EqualRecordsWithinOneBatchAreAllKept) {
  store(batchBody({event("a", 1), event("a", 1)},
                  {session("09:00:00", "5"), session("09:00:00", "5")}, {"A", "A"}));
  const json held = store_.dump();
  EXPECT_EQ(held["events"].size(), 2u);
  EXPECT_EQ(held["sessions"].size(), 2u);
  EXPECT_EQ(held["flows"].size(), 2u);
}

TEST_F(CollectorStoreTest, AFailureHalfWayThroughABatchLeavesNothingOfIt) {
  store(batchBody({event("a", 1)}, {}, {"A"}));
  const json before = store_.dump();
  {
    // Another connection makes the last write of the next batch fail.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
    sqliteExecute(db,
                  "CREATE TRIGGER refuse_flows BEFORE INSERT ON flows "
                  "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
    sqlite3_close(db);
  }
  CollectorBatch batch =
      read(batchBody({event("b", 1)}, {session("09:00:00", "5")}, {"B"}, "10:00:30"));
  EXPECT_THROW(store_.storeBatch(installation_, batch), SqliteError);
  EXPECT_EQ(store_.dump(), before);
}

// What a batch's events and steps come to, whatever batches they were stored with.
json recordsOf(const json& held) {
  std::vector<std::pair<std::string, int>> events;
  for (const json& e : held["events"]) events.emplace_back(e["name"], e["count"]);
  std::sort(events.begin(), events.end());
  std::vector<std::string> steps;
  for (const json& f : held["flows"]) steps.push_back(f["step"]);
  return {{"events", events}, {"steps", steps}};
}

// A large batch is stored in parts, each its own commit: one cut off after some parts (the
// process stopped, or a part failed) and sent again, as is or within a later tick's batch,
// leaves what storing it whole would have.
TEST(CollectorStorePartsTest, ABatchStoredInPartThenSentAgainIsKeptOnce) {
  // The earlier, confirmed tick, repeated by the next one, which adds records and steps.
  const json earlier = batchBody({event("a", 1), event("b", 1)}, {}, {"Home", "Home$Shop"},
                                 "10:00:00");
  std::vector<json> events;
  for (int i = 1; i <= 6; ++i)
    events.push_back(event(i <= 2 ? (i == 1 ? "a" : "b") : "c", i <= 2 ? 1 : i));
  const json cut = batchBody(events, {session("09:00:00", "5")},
                             {"Home", "Home$Shop", "Home", "Home$Cart"}, "10:00:30");
  json later = cut;
  later["time"]["time"] = "10:01:00";
  later["events"].push_back(event("d", 1));
  later["flows"].push_back("Home");

  // With two records a part, the cut batch has four parts of records and two of steps.
  for (const int parts : {1, 3, 4, 5}) {
    for (const json* resent : {&cut, static_cast<const json*>(&later)}) {
      SCOPED_TRACE("cut after " + std::to_string(parts) + " parts, then " +
                   (resent == &cut ? "the same body" : "a later body"));
      TemporaryFolder folder;
      const std::string file = (folder.path() / "store.sqlite").string();
      CollectorStore::Options options;
      options.partRecords = 2;
      int committed = 0;
      bool armed = false;
      options.betweenParts = [&] {
        if (armed && ++committed == parts) throw std::runtime_error("stopped");
      };
      std::string app, user;
      {
        CollectorStore store(file, CollectorStore::Mode::readWrite, options);
        app = store.addApp("demo", {});
        user = store.registerInstallation(app, "device", "4.1.0", "1.0", "{}");
        const std::int64_t installation = *store.findInstallation(app, user, "device");
        CollectorBatch first = readBatch(earlier);
        store.storeBatch(installation, first);
        armed = true;
        CollectorBatch batch = readBatch(cut);
        EXPECT_THROW(store.storeBatch(installation, batch), std::runtime_error);
      }
      // Opened again, as after a restart.
      options.betweenParts = nullptr;
      CollectorStore store(file, CollectorStore::Mode::readWrite, options);
      const std::int64_t installation = *store.findInstallation(app, user, "device");
      CollectorBatch again = readBatch(*resent);
      store.storeBatch(installation, again);

      TemporaryFolder wholeFolder;
      CollectorStore whole((wholeFolder.path() / "store.sqlite").string());
      const std::string wholeApp = whole.addApp("demo", {});
      const std::string wholeUser = whole.registerInstallation(wholeApp, "device", "4.1.0", "1.0",
                                                               "{}");
      const std::int64_t wholeInstallation = *whole.findInstallation(wholeApp, wholeUser, "device");
      for (const json* body : {&earlier, resent}) {
        CollectorBatch batch = readBatch(*body);
        whole.storeBatch(wholeInstallation, batch);
      }
      EXPECT_EQ(recordsOf(store.dump()), recordsOf(whole.dump()));
      EXPECT_EQ(store.dump()["sessions"].size(), 1u);
    }
  }
}

// A large batch holds up the other writes for one part at most: with it held between two parts,
// another installation's batch is stored.
TEST(CollectorStorePartsTest, AnotherInstallationsBatchIsStoredWhileALargeOneIsHalfWay) {
  TemporaryFolder folder;
  CollectorStore::Options options;
  options.partRecords = 100;
  std::promise<void> halfWay;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> parts{0};
  options.betweenParts = [&] {
    if (++parts == 1) {
      halfWay.set_value();
      released.wait();
    }
  };
  CollectorStore store((folder.path() / "store.sqlite").string(), CollectorStore::Mode::readWrite,
                       options);
  const std::string app = store.addApp("demo", {});
  const std::string bigUser = store.registerInstallation(app, "big", "4.1.0", "1.0", "{}");
  const std::string smallUser = store.registerInstallation(app, "small", "4.1.0", "1.0", "{}");
  std::vector<json> backlog;
  for (int i = 0; i < 1000; ++i) backlog.push_back(event("backlog", i));
  CollectorBatch big = readBatch(batchBody(backlog, {}, {}));
  CollectorBatch small = readBatch(batchBody({event("small", 1)}, {}, {}));

  std::thread large([&] { store.storeBatch(*store.findInstallation(app, bigUser, "big"), big); });
  ASSERT_EQ(halfWay.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  auto other = std::async(std::launch::async, [&] {
    store.storeBatch(*store.findInstallation(app, smallUser, "small"), small);
  });
  // A deadline for a failure only: the small batch needs nothing the large one holds.
  const bool stored = other.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  const json meanwhile = store.dump();
  release.set_value();
  large.join();
  other.wait();
  EXPECT_TRUE(stored);
  EXPECT_EQ(meanwhile["events"].size(), 101u);  // the first part, and the small batch
  EXPECT_EQ(store.dump()["events"].size(), 1001u);
}

// A store in a file of its own whose write-ahead log is bounded to `walLimitBytes`.
struct BoundedLogStore {
  explicit BoundedLogStore(std::int64_t walLimitBytes)
      : store(file.string(), CollectorStore::Mode::readWrite, options(walLimitBytes)) {}
  static CollectorStore::Options options(std::int64_t walLimitBytes) {
    CollectorStore::Options options;
    options.walLimitBytes = walLimitBytes;
    return options;
  }
  std::filesystem::path log() const { return file.string() + "-wal"; }

  TemporaryFolder folder;
  std::filesystem::path file = folder.path() / "store.sqlite";
  CollectorStore store;
};

// The write-ahead log does not stay at the size one large batch gave it.
TEST(CollectorStorePartsTest, TheLogIsBackUnderItsBoundAfterALargeBatch) {
  BoundedLogStore bounded(256 << 10);
  CollectorStore& store = bounded.store;
  const std::string app = store.addApp("demo", {});
  const std::string user = store.registerInstallation(app, "device", "4.1.0", "1.0", "{}");
  std::vector<json> backlog;
  for (int i = 0; i < 60000; ++i) backlog.push_back(event("backlog", i));
  CollectorBatch batch = readBatch(batchBody(backlog, {}, {}));
  store.storeBatch(*store.findInstallation(app, user, "device"), batch);
  ASSERT_TRUE(std::filesystem::exists(bounded.log()));
  EXPECT_LE(std::filesystem::file_size(bounded.log()), std::uintmax_t{256} << 10);
  EXPECT_EQ(store.dump()["events"].size(), 60000u);
}

// Past SQLite's checkpoint point the log is copied into the database beside the writes: batches
// from two installations at once, each many pages of log, are all kept, and the log stays within
// its bound.
TEST(CollectorStorePartsTest, WritesGoOnWhileTheLogIsCheckpointedBesideThem) {
  BoundedLogStore bounded(48 << 20);
  CollectorStore& store = bounded.store;
  const std::string app = store.addApp("demo", {});
  std::vector<std::thread> clients;
  for (const std::string device : {"first", "second"}) {
    const std::string user = store.registerInstallation(app, device, "4.1.0", "1.0", "{}");
    const std::int64_t installation = *store.findInstallation(app, user, device);
    clients.emplace_back([&store, installation, device] {
      for (int b = 0; b < 3; ++b) {
        std::vector<json> backlog;
        for (int i = 0; i < 12000; ++i) backlog.push_back(event(device, b * 12000 + i));
        CollectorBatch batch = readBatch(batchBody(backlog, {}, {}));
        store.storeBatch(installation, batch);
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(store.dump()["events"].size(), 72000u);
  EXPECT_LE(std::filesystem::file_size(bounded.log()), std::uintmax_t{48} << 20);
}

TEST_F(CollectorStoreTest, MiscTextsArePerAppAndEmptyByDefault) {
  MiscChanges change;
  change[4] = "five";
  EXPECT_TRUE(store_.setMisc(appKey_, change));
  change[4] = std::nullopt;
  change[0] = "one";
  EXPECT_TRUE(store_.setMisc(appKey_, change));
  EXPECT_FALSE(store_.setMisc("nosuchapp", change));
  EXPECT_EQ(store_.findApp(appKey_)->misc, (MiscTexts{"one", "", "", "", "five"}));
  EXPECT_EQ(store_.findApp(store_.addApp("other", {}))->misc, MiscTexts{});
}

TEST_F(CollectorStoreTest, AppKeysAreFreshLowerCaseHostLabels) {
  const std::string a = store_.addApp("", {});
  const std::string b = store_.addApp("", {});
  EXPECT_NE(a, b);
  for (const std::string& key : {a, b}) {
    EXPECT_EQ(key.size(), 20u);
    EXPECT_TRUE(key[0] >= 'a' && key[0] <= 'z');
    EXPECT_EQ(key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos);
  }
}

}  // namespace
}  // namespace vexora::collector::test
