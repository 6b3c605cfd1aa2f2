/*
 * Tests the location and web view services through RecordingDelegate, which stores every callback
 * it receives. A MockTimeEnvironment in each test means queued callbacks run only at runUntilIdle,
 * so the tests can check that nothing is delivered inside a request call. The default Linux
 * factory answers restricted and reports an error. The fake factory, installed with
 * Platform::ScopedOverride, reports chosen statuses and locations. Delegates are held weakly and
 * looked up when queued work runs, so clearing, replacing or releasing the delegate, or releasing
 * the manager, decides what arrives.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/LocationManagerFactory.hpp"
#include "platform/Platform.hpp"
#include "platform/WebViewFactory.hpp"
#include "support/FakeLocationManagerFactory.hpp"
#include "support/MockTimeEnvironment.hpp"

using vexora::platform::AuthorizationStatus;
using vexora::platform::Location;
using vexora::platform::LocationError;
using vexora::platform::LocationManager;
using vexora::platform::LocationManagerDelegate;
using vexora::platform::LocationManagerFactory;
using vexora::platform::Platform;

namespace {

// Keeps one vector per callback kind in arrival order, so tests compare whole sequences.
class RecordingDelegate final : public LocationManagerDelegate {
 public:
  void locationManager(LocationManager&, AuthorizationStatus status) override {
    statuses.push_back(status);
  }
  void locationManager(LocationManager&, const LocationError& error) override {
    errors.push_back(error);
  }
  void locationManager(LocationManager&, const std::vector<Location>& locations) override {
    updates.push_back(locations);
  }

  std::vector<AuthorizationStatus> statuses;
  std::vector<LocationError> errors;
  std::vector<std::vector<Location>> updates;
};

TEST(LocationServiceTest, LinuxReportsRestrictedOnTheRunLoopNeverInsideTheCall) {
  vexora::test::MockTimeEnvironment env;
  auto manager = LocationManagerFactory::shared().makeLocationManager();
  auto delegate = std::make_shared<RecordingDelegate>();
  manager->setDelegate(delegate);
  manager->requestWhenInUseAuthorization();
  manager->requestAlwaysAuthorization();
  EXPECT_TRUE(delegate->statuses.empty());
  env.runUntilIdle();
  // Three statuses: one for setting the delegate and one for each of the two requests, all
  // delivered only once the loop ran.
  EXPECT_EQ(delegate->statuses,
            std::vector<AuthorizationStatus>(3, AuthorizationStatus::restricted));
  manager->startUpdatingLocation();
  env.runUntilIdle();
  // Starting updates on Linux yields exactly one error and no locations.
  EXPECT_EQ(delegate->errors.size(), 1u);
  EXPECT_TRUE(delegate->updates.empty());
}

TEST(LocationServiceTest, QueuedCallbacksGoToTheDelegateInPlaceWhenTheyRun) {
  vexora::test::MockTimeEnvironment env;
  vexora::test::FakeLocationManagerFactory service;
  Platform::ScopedOverride scope({.location = &service});
  // The status the fake reports, set before any manager is made.
  service.setAuthorizationStatus(AuthorizationStatus::authorizedWhenInUse);

  auto manager = LocationManagerFactory::shared().makeLocationManager();
  auto first = std::make_shared<RecordingDelegate>();
  manager->setDelegate(first);
  // last() is the fake manager made most recently; deliverLocations queues the callbacks instead
  // of calling the delegate at once.
  service.last()->deliverLocations({{1, 2, 5}});
  manager->setDelegate({});  // cleared before the queue ran: nothing arrives
  env.runUntilIdle();
  EXPECT_TRUE(first->statuses.empty());
  EXPECT_TRUE(first->updates.empty());

  auto second = std::make_shared<RecordingDelegate>();
  manager->setDelegate(second);
  service.last()->deliverLocations({{1, 2, 5}});
  std::weak_ptr<RecordingDelegate> weakSecond = second;
  second.reset();  // held weakly: gone, and what was queued for it is dropped
  EXPECT_TRUE(weakSecond.expired());
  // Nothing can be checked for the released delegate; the run only has to pass without it.
  env.runUntilIdle();

  auto third = std::make_shared<RecordingDelegate>();
  manager->setDelegate(third);
  service.last()->deliverLocations({{1, 2, 5}, {3, 4, 5}});
  env.runUntilIdle();
  // Only the status from this setDelegate and one batch of two locations arrive; nothing queued
  // for earlier delegates is replayed.
  EXPECT_EQ(third->statuses,
            std::vector<AuthorizationStatus>{AuthorizationStatus::authorizedWhenInUse});
  ASSERT_EQ(third->updates.size(), 1u);
  EXPECT_EQ(third->updates[0].size(), 2u);
  // The first delegate still gets nothing after being replaced.
  EXPECT_TRUE(first->updates.empty());
}

TEST(LocationServiceTest, ReleasedManagerGetsNoCallbacks) {
  vexora::test::MockTimeEnvironment env;
  auto manager = LocationManagerFactory::shared().makeLocationManager();
  auto delegate = std::make_shared<RecordingDelegate>();
  manager->setDelegate(delegate);
  // Releasing the manager before the loop runs drops the status queued by setDelegate.
  manager.reset();
  env.runUntilIdle();
  EXPECT_TRUE(delegate->statuses.empty());
}

TEST(LocationServiceTest, FakeAsksTheUserOnceAndReportsAfterEveryRequest) {
  vexora::test::MockTimeEnvironment env;
  vexora::test::FakeLocationManagerFactory service;
  Platform::ScopedOverride scope({.location = &service});
  // The first request is answered denied; the later answer set on the next line is not used, yet
  // each request still reports a status.
  service.setAnswerToRequests(AuthorizationStatus::denied);
  auto manager = LocationManagerFactory::shared().makeLocationManager();
  auto delegate = std::make_shared<RecordingDelegate>();
  manager->setDelegate(delegate);
  manager->requestAlwaysAuthorization();
  service.setAnswerToRequests(AuthorizationStatus::authorizedAlways);
  manager->requestWhenInUseAuthorization();
  env.runUntilIdle();
  // notDetermined from setDelegate, then denied after each of the two requests.
  EXPECT_EQ(delegate->statuses, (std::vector<AuthorizationStatus>{
                                    AuthorizationStatus::notDetermined, AuthorizationStatus::denied,
                                    AuthorizationStatus::denied}));
  EXPECT_EQ(service.last()->alwaysRequests(), 1);
  EXPECT_EQ(service.last()->whenInUseRequests(), 1);
}

TEST(WebViewServiceTest, LinuxHasNoEngineAndAnswersNothingOnTheMainQueue) {
  vexora::test::MockTimeEnvironment env;
  auto view = vexora::platform::WebViewFactory::shared().makeWebView();
  bool called = false;
  // Starts non-empty so that a nullopt afterwards proves the callback wrote it.
  std::optional<std::string> result = "unset";
  view->evaluate("navigator.userAgent", [&](std::optional<std::string> r) {
    called = true;
    result = std::move(r);
  });
  // The callback is queued, never run inside evaluate.
  EXPECT_FALSE(called);
  env.runUntilIdle();
  EXPECT_TRUE(called);
  EXPECT_EQ(result, std::nullopt);
}

}  // namespace
