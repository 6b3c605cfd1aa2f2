#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/LocationManagerFactory.hpp"
#include "platform/RunLoopLocationManager.hpp"

namespace vexora::test {

class FakeLocationManagerFactory;

// A scripted client of the location service. Its callbacks go, like the platform's, to the run
// loop of the thread that created it. Thread-safe.
class FakeLocationManager final : public platform::RunLoopLocationManager {
 public:
  explicit FakeLocationManager(FakeLocationManagerFactory& factory);

  void requestWhenInUseAuthorization() override;
  void requestAlwaysAuthorization() override;
  void startUpdatingLocation() override;
  void stopUpdatingLocation() override;

  int whenInUseRequests() const;
  int alwaysRequests() const;
  int starts() const;
  int stops() const;
  bool isUpdating() const;
  bool hasDelegate() const { return delegate() != nullptr; }

  // Queue callbacks as the platform would, whether or not updates run.
  void deliverLocations(std::vector<platform::Location> locations);
  void deliverFailure(platform::LocationError error);
  void deliverAuthorization(platform::AuthorizationStatus status);

 protected:
  platform::AuthorizationStatus authorizationStatus() const override;

 private:
  void answerRequest();

  FakeLocationManagerFactory& factory_;
  mutable std::mutex mutex_;
  int whenInUse_ = 0;
  int always_ = 0;
  int starts_ = 0;
  int stops_ = 0;
  bool updating_ = false;
};

// The location service of a test: the authorization status in force, what the user answers to a
// permission request, and every manager made. Thread-safe.
class FakeLocationManagerFactory final : public platform::LocationManagerFactory {
 public:
  // The status reported when a delegate is set (not determined to start with).
  void setAuthorizationStatus(platform::AuthorizationStatus status);
  platform::AuthorizationStatus authorizationStatus() const;
  // The user's answer to a request while the status is not determined; none leaves it so.
  void setAnswerToRequests(std::optional<platform::AuthorizationStatus> answer);

  std::vector<std::shared_ptr<FakeLocationManager>> managers() const;
  // The manager made last; null when none was made.
  std::shared_ptr<FakeLocationManager> last() const;

  std::shared_ptr<platform::LocationManager> makeLocationManager() override;

 private:
  friend class FakeLocationManager;
  platform::AuthorizationStatus answerRequest();

  mutable std::mutex mutex_;
  platform::AuthorizationStatus status_ = platform::AuthorizationStatus::notDetermined;
  std::optional<platform::AuthorizationStatus> answer_;
  std::vector<std::shared_ptr<FakeLocationManager>> managers_;
};

}  // namespace vexora::test
