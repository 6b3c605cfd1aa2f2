/*
 * Gives a temporary home a SQLite settings file and installs, for the object's life, the home's
 * file manager and a forwarder as the platform's own. Forwarded calls use store_ under a shared
 * lock, while reopenUserDefaults takes the lock exclusively, so it waits for those calls and swaps
 * the store between them.
 */
#include "support/ScopedAppHome.hpp"

#include <mutex>

namespace vexora::test {

// Members are built in declaration order: home_ exists before the store opens its file, and scope_
// installs forwarder_ last.
ScopedAppHome::ScopedAppHome()
    : store_(std::make_unique<platform::SqliteUserDefaults>(userDefaultsFile())),
      scope_({.userDefaults = &forwarder_, .fileManager = &home_.fileManager()}) {}

ScopedAppHome::~ScopedAppHome() = default;

std::filesystem::path ScopedAppHome::userDefaultsFile() const {
  return home_.path() / "Preferences" / "defaults.sqlite";
}

platform::SqliteUserDefaults& ScopedAppHome::userDefaults() {
  std::shared_lock lock(mutex_);
  return *store_;
}

void ScopedAppHome::reopenUserDefaults() {
  std::unique_lock lock(mutex_);
  store_.reset();  // closed before the file is opened again
  store_ = std::make_unique<platform::SqliteUserDefaults>(userDefaultsFile());
}

std::optional<nlohmann::json> ScopedAppHome::Forwarder::value(std::string_view key) const {
  std::shared_lock lock(owner_.mutex_);
  return owner_.store_->value(key);
}

void ScopedAppHome::Forwarder::setValue(std::string_view key, const nlohmann::json& value) {
  std::shared_lock lock(owner_.mutex_);
  owner_.store_->setValue(key, value);
}

void ScopedAppHome::Forwarder::removeObject(std::string_view key) {
  std::shared_lock lock(owner_.mutex_);
  owner_.store_->removeObject(key);
}

}  // namespace vexora::test
