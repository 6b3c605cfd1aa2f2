#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/Bundle.hpp"

namespace vexora::test {

// A bundle whose info dictionary the test sets. Thread-safe.
// Install with Platform::ScopedOverride scope({.bundle = &bundle});
class FakeBundle final : public platform::Bundle {
 public:
  FakeBundle() = default;
  explicit FakeBundle(nlohmann::json info) : info_(std::move(info)) {}

  void set(const std::string& key, nlohmann::json value);
  void setIdentifier(const std::string& identifier) { set("CFBundleIdentifier", identifier); }
  void remove(const std::string& key);
  // No info dictionary at all, like a program without an Info.plist.
  void clear();

  std::optional<std::string> bundleIdentifier() const override;
  std::optional<nlohmann::json> infoValue(std::string_view key) const override;

 private:
  mutable std::mutex mutex_;
  std::optional<nlohmann::json> info_;
};

}  // namespace vexora::test
