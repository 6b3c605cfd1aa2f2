/*
 * Fakes the location service. The factory keeps the authorization status, the user's scripted
 * answer and a shared pointer to each manager it makes. Each manager counts its calls and passes
 * scripted events to its base class's report methods. An authorization request asks the factory to
 * settle the status, and the manager then reports whatever status results. A manager keeps a
 * reference to its factory, so the factory must outlive it.
 */
#include "support/FakeLocationManagerFactory.hpp"

#include <utility>

namespace vexora::test {

using platform::AuthorizationStatus;

FakeLocationManager::FakeLocationManager(FakeLocationManagerFactory& factory) : factory_(factory) {}

void FakeLocationManager::requestWhenInUseAuthorization() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The manager's lock is released before answerRequest takes the factory's lock, so the two are
    // never held together here.
    ++whenInUse_;
  }
  answerRequest();
}

void FakeLocationManager::requestAlwaysAuthorization() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++always_;
  }
  answerRequest();
}

// The platform reports the status after each request, whether or not it changed.
void FakeLocationManager::answerRequest() { reportAuthorization(factory_.answerRequest()); }

void FakeLocationManager::startUpdatingLocation() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++starts_;
  updating_ = true;
}

void FakeLocationManager::stopUpdatingLocation() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++stops_;
  updating_ = false;
}

int FakeLocationManager::whenInUseRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return whenInUse_;
}

int FakeLocationManager::alwaysRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return always_;
}

int FakeLocationManager::starts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return starts_;
}

int FakeLocationManager::stops() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stops_;
}

bool FakeLocationManager::isUpdating() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return updating_;
}

void FakeLocationManager::deliverLocations(std::vector<platform::Location> locations) {
  // Delivered regardless of updating_, so a test can send locations after stopUpdatingLocation.
  reportLocations(std::move(locations));
}

void FakeLocationManager::deliverFailure(platform::LocationError error) {
  reportFailure(std::move(error));
}

void FakeLocationManager::deliverAuthorization(AuthorizationStatus status) {
  reportAuthorization(status);
}

AuthorizationStatus FakeLocationManager::authorizationStatus() const {
  return factory_.authorizationStatus();
}

void FakeLocationManagerFactory::setAuthorizationStatus(AuthorizationStatus status) {
  std::lock_guard<std::mutex> lock(mutex_);
  status_ = status;
}

AuthorizationStatus FakeLocationManagerFactory::authorizationStatus() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

void FakeLocationManagerFactory::setAnswerToRequests(std::optional<AuthorizationStatus> answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answer_ = answer;
}

// The system asks the user at most once: a status already decided stays.
AuthorizationStatus FakeLocationManagerFactory::answerRequest() {
  std::lock_guard<std::mutex> lock(mutex_);
  // With no answer set, the status stays notDetermined. Once an answer is applied, later requests
  // return that status unchanged, even if setAnswerToRequests is called again.
  if (status_ == AuthorizationStatus::notDetermined && answer_) status_ = *answer_;
  return status_;
}

std::vector<std::shared_ptr<FakeLocationManager>> FakeLocationManagerFactory::managers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return managers_;
}

std::shared_ptr<FakeLocationManager> FakeLocationManagerFactory::last() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return managers_.empty() ? nullptr : managers_.back();
}

std::shared_ptr<platform::LocationManager> FakeLocationManagerFactory::makeLocationManager() {
  // The manager is built before the lock is taken, and the factory's shared pointer keeps every
  // manager it made alive.
  auto manager = std::make_shared<FakeLocationManager>(*this);
  std::lock_guard<std::mutex> lock(mutex_);
  managers_.push_back(manager);
  return manager;
}

}  // namespace vexora::test
