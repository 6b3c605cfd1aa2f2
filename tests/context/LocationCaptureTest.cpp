/*
 * Drives the location capture through a fake location service whose authorization answers and
 * location deliveries the tests control. A capture is created, given a completion callback and
 * asked for permission. Its work runs on the mocked time environment, so each step is followed by
 * runUntilIdle or a fast-forward. The outcome is seen three ways: the callback's location or
 * error, the coordinates stored in user defaults, and the fake manager's counts of requests,
 * starts and stops. The capture is held alive only by itself, and the fake system log records when
 * that hold ends.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/VXLocationManager.hpp"
#include "context/VXLocationManagerErrors.hpp"
#include "platform/Platform.hpp"
#include "platform/linux/SqliteUserDefaults.hpp"
#include "support/CapturingConsole.hpp"
#include "support/FakeBundle.hpp"
#include "support/FakeLocationManagerFactory.hpp"
#include "support/FakeSystemLog.hpp"
#include "support/MockTimeEnvironment.hpp"
#include "support/ScopedAppHome.hpp"

using vexora::VXLocationManager;
using vexora::VXLocationManagerErrors;
using vexora::platform::AuthorizationStatus;
using vexora::platform::Location;
using vexora::platform::LocationError;
using vexora::platform::Platform;

namespace {

constexpr char kWhenInUse[] = "NSLocationWhenInUseUsageDescription";
constexpr char kAlways[] = "NSLocationAlwaysUsageDescription";
constexpr char kMissingDescriptions[] =
    "Error 10002: To use location in Vexora you need to define either NSLocationWhenInUseUsageDescription "
    "or NSLocationAlwaysUsageDescription in the app bundle's Info.plist file";

class LocationCaptureTest : public testing::Test {
 protected:
  // Most tests need a when-in-use description so that a permission request is made at all.
  LocationCaptureTest() { bundle.set(kWhenInUse, "To show nearby offers"); }

  // A new capture as start-up makes it: created, asked, and dropped by its creator.
  std::weak_ptr<VXLocationManager> startCapture() {
    // Only a weak pointer is returned, so whether the capture stays alive after this depends on
    // the capture itself.
    auto capture = VXLocationManager::create();
    capture->setDidComplete(
        [this](std::optional<Location> location, std::optional<LocationError> error) {
          outcomes.push_back({location, error});
        });
    capture->locationPermission();
    return capture;
  }

  // Each capture gets a new fake manager from the factory; this returns the one made most
  // recently.
  std::shared_ptr<vexora::test::FakeLocationManager> manager() { return service.last(); }
  std::optional<nlohmann::json> stored(const char* key) { return defaults.value(key); }

  struct Outcome {
    std::optional<Location> location;
    std::optional<LocationError> error;
  };

  vexora::test::MockTimeEnvironment env;
  vexora::test::ScopedAppHome app;
  vexora::platform::SqliteUserDefaults& defaults = app.userDefaults();
  vexora::test::FakeBundle bundle{nlohmann::json::object()};
  vexora::test::FakeLocationManagerFactory service;
  vexora::test::CapturingConsole console;
  vexora::test::FakeSystemLog systemLog;
  Platform::ScopedOverride scope{
      {.bundle = &bundle, .console = &console, .location = &service, .systemLog = &systemLog}};
  std::vector<Outcome> outcomes;
};

struct DescriptionCase {
  bool whenInUse;
  bool always;
  int whenInUseRequests;
  int alwaysRequests;
};

TEST_F(LocationCaptureTest, UsageDescriptionsDecideWhichPermissionIsAsked) {
  const DescriptionCase cases[] = {
      {true, true, 1, 0},
      {true, false, 1, 0},
      {false, true, 0, 1},
      {false, false, 0, 0},
  };
  for (const auto& c : cases) {
    bundle.clear();
    // When both descriptions are present, only the when-in-use permission is asked. With neither,
    // no request is made and the 10002 line goes to the console.
    if (c.whenInUse) bundle.set(kWhenInUse, "");  // any value counts, an empty text too
    if (c.always) bundle.set(kAlways, "Always");
    console.clear();
    startCapture();
    env.runUntilIdle();
    SCOPED_TRACE(testing::Message() << "when in use " << c.whenInUse << ", always " << c.always);
    EXPECT_EQ(manager()->whenInUseRequests(), c.whenInUseRequests);
    EXPECT_EQ(manager()->alwaysRequests(), c.alwaysRequests);
    const bool asked = c.whenInUse || c.always;
    EXPECT_EQ(console.lines(),
              asked ? std::vector<std::string>{} : std::vector<std::string>{kMissingDescriptions});
  }
  EXPECT_FALSE(stored("vxLATitudeVX"));
}

TEST_F(LocationCaptureTest, GrantedAlwaysStartsUpdatesAndStoresTheFirstFix) {
  bundle.clear();
  bundle.set(kAlways, "Always");
  service.setAnswerToRequests(AuthorizationStatus::authorizedAlways);
  startCapture();
  env.runUntilIdle();
  ASSERT_TRUE(manager()->isUpdating());
  manager()->deliverLocations({{28.5, 77.25, 10}});
  env.runUntilIdle();
  EXPECT_EQ(stored("vxLATitudeVX"), "28.5");
  EXPECT_EQ(stored("vxLONGitudeVX"), "77.25");
  // After the first fix, updates are stopped and the delegate is removed, so later deliveries
  // reach nothing.
  EXPECT_FALSE(manager()->isUpdating());
  EXPECT_FALSE(manager()->hasDelegate());
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].location->latitude, 28.5);
  EXPECT_FALSE(outcomes[0].error);
}

TEST_F(LocationCaptureTest, PermissionAlreadyHeldStartsUpdatesAtOnce) {
  service.setAuthorizationStatus(AuthorizationStatus::authorizedWhenInUse);
  startCapture();
  env.runUntilIdle();
  EXPECT_EQ(manager()->starts(), 2);  // once when the delegate is set, once after the request
  EXPECT_TRUE(manager()->isUpdating());
}

TEST_F(LocationCaptureTest, CoordinatesAreStoredAsTheShortestExactText) {
  const std::pair<Location, std::pair<std::string, std::string>> cases[] = {
      {{-33.8688, 151.2093, 5}, {"-33.8688", "151.2093"}},
      {{0.1 + 0.2, -0.0, 5}, {"0.30000000000000004", "-0"}},
      {{45, -122.5, 5}, {"45", "-122.5"}},
  };
  // Permission is already held, so updates start without a request. Each loop iteration makes a
  // new capture and manager, and each fix overwrites the stored texts.
  service.setAuthorizationStatus(AuthorizationStatus::authorizedWhenInUse);
  for (const auto& [location, texts] : cases) {
    startCapture();
    env.runUntilIdle();
    manager()->deliverLocations({location});
    env.runUntilIdle();
    // Coordinates are stored as the shortest text that reads back to the same double: 0.1 + 0.2
    // needs all 17 digits, -0.0 keeps its sign as "-0", and 45 gets no decimal point.
    EXPECT_EQ(stored("vxLATitudeVX"), texts.first);
    EXPECT_EQ(stored("vxLONGitudeVX"), texts.second);
  }
}

TEST_F(LocationCaptureTest, OnlyTheNewestOfOneUpdateIsStoredAndLaterUpdatesNeverArrive) {
  service.setAnswerToRequests(AuthorizationStatus::authorizedWhenInUse);
  startCapture();
  env.runUntilIdle();
  // Of the three locations in one update, the last one (12.5, 22.5) is stored. The third delivery
  // arrives after the capture has ended, so stops stays at 1.
  manager()->deliverLocations({});  // an empty update is ignored: still waiting
  manager()->deliverLocations({{10, 20, 5}, {11, 21, 5}, {12.5, 22.5, 5}});
  manager()->deliverLocations({{50, 60, 5}});  // already queued when the first fix completes
  env.runUntilIdle();
  EXPECT_EQ(stored("vxLATitudeVX"), "12.5");
  EXPECT_EQ(stored("vxLONGitudeVX"), "22.5");
  EXPECT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(manager()->stops(), 1);
}

TEST_F(LocationCaptureTest, DenialEndsWithItsErrorAndKeepsEarlierCoordinates) {
  defaults.setValue("vxLATitudeVX", "1.5");
  defaults.setValue("vxLONGitudeVX", "2.5");
  service.setAnswerToRequests(AuthorizationStatus::denied);
  startCapture();
  env.runUntilIdle();
  // A denial completes once, with code 0, which is AuthorizationDenied's raw value. No location is
  // sent and updates never start. The coordinates stored before the denial survive a later
  // delivery because the delegate is already gone.
  ASSERT_EQ(outcomes.size(), 1u);
  ASSERT_TRUE(outcomes[0].error);
  EXPECT_EQ(outcomes[0].error->domain, "Vexora_SDK.VXLocationManager");
  EXPECT_EQ(outcomes[0].error->code, 0);
  EXPECT_FALSE(outcomes[0].location);
  EXPECT_EQ(manager()->starts(), 0);
  EXPECT_FALSE(manager()->hasDelegate());
  manager()->deliverLocations({{28.5, 77.25, 5}});
  env.runUntilIdle();
  EXPECT_EQ(stored("vxLATitudeVX"), "1.5");
  EXPECT_EQ(stored("vxLONGitudeVX"), "2.5");
}

TEST_F(LocationCaptureTest, PlatformFailureEndsCaptureWithoutStoring) {
  service.setAnswerToRequests(AuthorizationStatus::authorizedWhenInUse);
  startCapture();
  env.runUntilIdle();
  // The failure ends the capture before the location that follows it is handled, so nothing is
  // stored and updating stops.
  manager()->deliverFailure({"LocationService", 1, "no fix"});
  manager()->deliverLocations({{28.5, 77.25, 5}});
  env.runUntilIdle();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].error->description, "no fix");
  EXPECT_FALSE(stored("vxLATitudeVX"));
  EXPECT_FALSE(manager()->isUpdating());
}

TEST_F(LocationCaptureTest, HoldEndsAfter10000SecondsWithOneSystemLogLine) {
  // Both captures wait on an undetermined permission. At 9999 s the first is still alive with its
  // delegate. At 10000 s each writes one system-log line and is released, so both weak pointers
  // expire.
  const auto capture = startCapture();  // permission stays undetermined: it waits with its manager
  const auto second = startCapture();
  env.runUntilIdle();
  env.fastForwardBy(std::chrono::seconds(9999));
  EXPECT_TRUE(systemLog.lines().empty());
  EXPECT_FALSE(capture.expired());
  EXPECT_TRUE(manager()->hasDelegate());
  env.fastForwardBy(std::chrono::seconds(1));
  EXPECT_EQ(systemLog.lines(), (std::vector<std::string>{"Hell loop", "Hell loop"}));
  EXPECT_TRUE(capture.expired());
  EXPECT_TRUE(second.expired());
  EXPECT_TRUE(console.lines().empty());
}

// With no location override, the default service stores no fix, yet the capture still holds itself
// and ends with one log line after 10000 s.
TEST(LinuxLocationCaptureTest, RestrictedServiceStoresNothingAndStillHolds) {
  vexora::test::MockTimeEnvironment env;
  vexora::test::ScopedAppHome app;
  vexora::platform::SqliteUserDefaults& defaults = app.userDefaults();
  vexora::test::FakeBundle bundle{nlohmann::json{{kWhenInUse, "Nearby offers"}}};
  vexora::test::FakeSystemLog systemLog;
  Platform::ScopedOverride scope({.bundle = &bundle, .systemLog = &systemLog});
  VXLocationManager::create()->locationPermission();
  env.fastForwardBy(std::chrono::seconds(10000));
  EXPECT_FALSE(defaults.value("vxLATitudeVX"));
  EXPECT_EQ(systemLog.lines(), std::vector<std::string>{"Hell loop"});
}

// Raw values 0 to 2 map to the three errors, and any other value, such as 3 or -1, gives nullopt.
TEST(LocationErrorsTest, RawValuesRoundTrip) {
  EXPECT_EQ(vexora::makeVXLocationManagerErrors(0), VXLocationManagerErrors::AuthorizationDenied);
  EXPECT_EQ(vexora::makeVXLocationManagerErrors(1),
            VXLocationManagerErrors::AuthorizationNotDetermined);
  EXPECT_EQ(vexora::makeVXLocationManagerErrors(2), VXLocationManagerErrors::InvalidLocation);
  EXPECT_EQ(vexora::makeVXLocationManagerErrors(3), std::nullopt);
  EXPECT_EQ(vexora::makeVXLocationManagerErrors(-1), std::nullopt);
  EXPECT_EQ(vexora::rawValue(VXLocationManagerErrors::AuthorizationDenied), 0);
}

}  // namespace
