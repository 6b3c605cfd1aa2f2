#pragma once
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/TempHome.hpp"

namespace vexora::test {

class RunningChild;

// The vexora-collector program for the end-to-end tests: started once, before the first test,
// on a free loopback port with the shared test certificates, and stopped with SIGTERM after the
// last. It sets VEXORA_COLLECTOR_HOST to "collector.localhost:<port>" before anything reads it,
// so the library's own addresses reach it. The password is the library's default setting.
class E2ECollector {
 public:
  // Largest body it accepts, small enough for a test to exceed.
  static constexpr std::size_t kMaxBodyBytes = 256 * 1024;

  static E2ECollector& shared();

  int port() const { return port_; }
  // Registers a new app with its texts "custom_one" and "custom_three"; gives its key.
  std::string addApp(const std::string& customOne = "", const std::string& customThree = "");
  // Everything it holds (the dump command's output).
  nlohmann::json dump() const;
  // The records of one kind of the dump ("installations", "events", ...) that belong to the app:
  // its installations' records, or those naming the app key.
  nlohmann::json held(const std::string& appKey, const char* kind) const;
  // Stops it; its exit status.
  int stop();

 private:
  E2ECollector();
  std::optional<TempHome> folder_;  // removed by stop()
  std::string database_;
  std::unique_ptr<RunningChild> serve_;
  int port_ = 0;
};

}  // namespace vexora::test
