/*
 * Keeps the info dictionary as an optional JSON object under a mutex, where an empty optional
 * means no dictionary at all; lookups return copies of values.
 */
#include "support/FakeBundle.hpp"

namespace vexora::test {

void FakeBundle::set(const std::string& key, nlohmann::json value) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Setting a key after clear, or when none was given, creates an empty object first.
  if (!info_) info_ = nlohmann::json::object();
  (*info_)[key] = std::move(value);
}

void FakeBundle::remove(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (info_) info_->erase(key);
}

void FakeBundle::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  info_.reset();
}

std::optional<std::string> FakeBundle::bundleIdentifier() const {
  const auto value = infoValue("CFBundleIdentifier");
  // A non-string identifier value is treated as absent.
  if (value && value->is_string()) return value->get<std::string>();
  return std::nullopt;
}

std::optional<nlohmann::json> FakeBundle::infoValue(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!info_) return std::nullopt;
  const auto it = info_->find(key);
  if (it == info_->end()) return std::nullopt;
  return *it;
}

}  // namespace vexora::test
