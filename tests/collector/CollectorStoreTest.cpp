// The collector's database on its own: what a batch leaves behind, and what a failure leaves.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sstream>
#include <stdexcept>

#include "CollectorTestServer.hpp"
#include "service/CollectorBatchReader.hpp"
#include "store/SqliteStatement.hpp"

namespace vexora::collector::test {
namespace {

using nlohmann::json;

class CollectorStoreTest : public ::testing::Test {
 protected:
  CollectorStoreTest() : store_(file()) {
    appKey_ = store_.addApp("demo", {});
    store_.registerInstallation(appKey_, "device", "4.1.0", "1.0", "{}");
    installation_ = *store_.findInstallation(appKey_, userId(), "device");
  }

  std::string file() const { return (folder_.path() / "store.sqlite").string(); }
  std::string userId() { return store_.dump()["installations"][0]["userId"]; }

  static CollectorBatch read(const json& body) {
    CollectorError error;
    std::istringstream stream(body.dump());
    std::optional<CollectorBatch> batch = CollectorBatchReader::read(stream, error);
    if (!batch) throw std::runtime_error(error.reason);
    return std::move(*batch);
  }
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
       2, 0},
      {"steps sent alone again after a restart between the deletes",
       {batchBody({event("a", 1)}, {session("09:00:00", "40")}, {"Home", "Home$Cart"}, "10:00:00"),
        batchBody({}, {}, {"Home", "Home$Cart"}, "18:30:00")},
       2, 1},
      {"steps sent alone again, with one step more",
       {batchBody({}, {}, {"Home"}, "10:00:00"), batchBody({}, {}, {"Home", "Home"}, "10:00:30")},
       2, 0},
      {"a session of a second or more sent again in a later batch",
       {batchBody({}, {session("09:00:00", "40")}, {}, "10:00:00"),
        batchBody({event("b", 1)}, {session("09:00:00", "40")}, {}, "10:00:30")},
       0, 1},
      {"a new visit of under a second, equal to an earlier one",
       {batchBody({}, {session("09:00:00", "0")}, {}, "09:00:00"),
        batchBody({}, {session("09:00:00", "0")}, {}, "09:00:30")},
       0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const json held = heldAfter(c.batches);
    EXPECT_EQ(held["flows"].size(), c.steps);
    EXPECT_EQ(held["sessions"].size(), c.sessions);
  }
}

TEST_F(CollectorStoreTest, EqualRecordsWithinOneBatchAreAllKept) {
  store(batchBody({event("a", 1), event("a", 1)}, {session("09:00:00", "5"), session("09:00:00", "5")},
                  {"A", "A"}));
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
  CollectorBatch batch = read(batchBody({event("b", 1)}, {session("09:00:00", "5")}, {"B"}, "10:00:30"));
  EXPECT_THROW(store_.storeBatch(installation_, batch), SqliteError);
  EXPECT_EQ(store_.dump(), before);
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
