#pragma once
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Device.hpp"

namespace vexora::test {

// A device with set values; counts how often the vendor identifier was asked for. Thread-safe.
// Install with Platform::ScopedOverride scope({.device = &device});
class FakeDevice final : public platform::Device {
 public:
  void setSystemName(std::string name);
  void setSystemVersion(std::string version);
  void setIdentifierForVendor(std::optional<std::string> identifier);

  std::string systemName() const override;
  std::string systemVersion() const override;
  std::optional<std::string> identifierForVendor() const override;

  int identifierRequests() const { return identifierRequests_.load(); }

 private:
  mutable std::mutex mutex_;
  std::string systemName_ = "Linux";
  std::string systemVersion_ = "6.1";
  std::optional<std::string> identifierForVendor_ = "6F9619FF-8B86-5011-B42D-00C04FC964FF";
  mutable std::atomic<int> identifierRequests_{0};
};

}  // namespace vexora::test
