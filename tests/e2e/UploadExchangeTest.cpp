// The upload timer against the collector program, over real HTTPS: what the library deletes, the
// collector holds.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "E2EAppTest.hpp"
#include "core/StoredSettings.hpp"
#include "core/VX_Constant.hpp"
#include "core/encriptedURL.hpp"
#include "platform/Platform.hpp"
#include "storage/VXOfflineStorage.hpp"
#include "storage/VXTimer.hpp"
#include "support/TemporaryStore.hpp"

namespace vexora {
namespace {

using nlohmann::json;
using platform::Platform;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The console line printed for each answer to an upload, counted to tell how many uploads
// completed.
constexpr const char* kAnswerLine = "Response from event hit api.............................. ";

class UploadExchangeTest : public test::E2EAppTest {
 protected:
  // The host identifier is set before any test body runs.
  UploadExchangeTest() { bundle_.setIdentifier("com.example.shop"); }

  // Registers this installation the way start-up does and stores what start-up stores.
  void registerInstallation() {
    // Empty sections are enough for the collector to register the installation and return a user
    // id.
    const json body = {{"time", json::object()},
                       {"device", json::object()},
                       {"user", json::object()},
                       {"application", json::object()},
                       {"referrer", json::object()}};
    const std::optional<json> answer = post(body, encriptedURL(appKey_, TypeAPIUrl::cofiguration));
    ASSERT_TRUE(answer && answer->value("success", false)) << (answer ? answer->dump() : "nil");
    // Start-up's settings are written by hand so the upload timer finds an app key and a user id.
    setUserDefault(VX_Constant::kAPP_KEY, appKey_);
    setUserDefault(VX_Constant::kVX_USER_ID, answer->at("userId").get<std::string>());
  }

  // Total records still waiting in the library's three offline stores; zero means everything was
  // sent and deleted.
  static std::size_t storedCount() {
    return VXOfflineStorage::vx_FetchAllStoredEvents().first.size() +
           VXOfflineStorage::vx_FetchAllSessions().first.size() +
           VXOfflineStorage::vx_FetchAllUserFlow().first.size();
  }

  test::TemporaryStore store_;
};

// Two upload timers tick together, so the collector gets the same records twice: it keeps them
// once, and the library's store ends empty.
TEST_F(UploadExchangeTest, ConfirmedBatchesAreHeldOnceByTheCollectorAndLeaveTheStore) {
  registerInstallation();
  // Starting 75 s in the past makes the session last 75 s, which the collector later reports as
  // duration "75".
  const platform::WallTime start = Platform::clock().now() - seconds(75);
  VXOfflineStorage::vx_SaveEvent({{"name", "level_up"},
                                  {"date", "2026-03-02"},
                                  {"time", "10:29:00"},
                                  {"duration", "0"},
                                  {"params", json::array({{{"level", 3}}})},
                                  {"countEvent", "1"}});
  VXOfflineStorage::vx_SaveEvent({{"name", "purchase"},
                                  {"date", "2026-03-02"},
                                  {"time", "10:29:30"},
                                  {"duration", "0"},
                                  {"params", json::array({{{"price", 4.5}}})},
                                  {"countEvent", "2"}});
  VXOfflineStorage::vx_SaveSession({{"start_date", start}, {"end_date", start + seconds(75)}});
  VXOfflineStorage::vx_SaveUserFlow("Home");
  VXOfflineStorage::vx_SaveUserFlow("Home$Shop");

  // Starting the timer twice makes two ticks send the same stored records at the same time.
  VXTimer::init()->vx_StartTimer();
  VXTimer::init()->vx_StartTimer();
  env_.fastForwardBy(seconds(30));
  // Both uploads must be answered before the custom texts from the collector's answer are checked.
  ASSERT_TRUE(env_.runUntil([&] { return console_.count(kAnswerLine) == 2; }));
  EXPECT_EQ(getUserDefault(VX_Constant::MISC_CUSTOM_ONE), "one");
  EXPECT_EQ(getUserDefault(VX_Constant::MISC_CUSTOM_THREE), "three");

  // The store is checked only after a further 1.1 s of virtual time past the answers.
  env_.fastForwardBy(milliseconds(1100));
  EXPECT_EQ(storedCount(), 0u);

  // Two identical uploads still leave two events, one session and two flows at the collector.
  const json events = held("events");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["name"], "level_up");
  EXPECT_EQ(events[0]["count"], 1);
  EXPECT_EQ(events[0]["params"], json::array({{{"level", 3}}}));
  EXPECT_EQ(events[1]["name"], "purchase");
  EXPECT_EQ(events[1]["count"], 2);
  const json sessions = held("sessions");
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["duration"], "75");
  const json flows = held("flows");
  ASSERT_EQ(flows.size(), 2u);

  // Nothing left: the next ticks send nothing.
  const std::size_t answers = console_.count(kAnswerLine);
  env_.fastForwardBy(seconds(30));
  env_.runUntilIdle();
  EXPECT_EQ(console_.count(kAnswerLine), answers);
}

}  // namespace
}  // namespace vexora
