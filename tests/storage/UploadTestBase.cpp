/*
 * Implements the upload fixture. The constructor installs the fakes through a scoped Platform
 * override and points the file-level collector at either the fake client or the process-wide HTTPS
 * collector. It then registers the app key and user id, and scripts a success reply. received()
 * drops requests counted before construction. The await helpers run virtual time until console
 * lines report answers. The destructor drains the main queue before clearing the collector.
 */
#include "UploadTestBase.hpp"

#include <string>

#include "core/StoredSettings.hpp"
#include "core/VX_Constant.hpp"
#include "support/ProcessCollector.hpp"

namespace vexora::test {

namespace {
// Tests run one at a time on the main thread.
ScriptedResponder* currentCollector = nullptr;
}  // namespace

// Valid only between a fixture's constructor and destructor; outside them this dereferences null.
ScriptedResponder& uploadCollector() { return *currentCollector; }

UploadTestBase::UploadTestBase(Transport transport)
    : bundle(nlohmann::json{{"CFBundleShortVersionString", "3.0"},
                            {"CFBundleIdentifier", "com.example.shop"}}),
      scope({.bundle = &bundle,
             .console = &console,
             .advertising = &advertising,
             .httpClient = transport == Transport::fake ? &client : nullptr,
             .reachability = &reachability}) {
  if (transport == Transport::fake) {
    currentCollector = &client;
  } else {
    // This collector outlives single tests, so it can already hold requests from earlier ones.
    currentCollector = &processCollector();
  }
  advertising.setTrackingEnabled(true);
  advertising.setIdentifier({0xE6, 0x21, 0xE1, 0xF8, 0xC3, 0x6C, 0x49, 0x5A, 0x93, 0xFC, 0x0C, 0x24,
                             0x7A, 0x3E, 0x6E, 0x5F});
  setUserDefault(VX_Constant::kAPP_KEY, kAppKey);
  setUserDefault(VX_Constant::kVX_USER_ID, kUserId);
  uploadCollector().reply({200, R"({"success": true})"});
  // Taken after setup, so received() excludes everything sent before this point.
  baseline_ = uploadCollector().requestCount();
}

UploadTestBase::~UploadTestBase() {
  // Work still queued would run against what this test installed; a test ends with its answers in.
  env.runUntilIdle();
  currentCollector = nullptr;
}

std::string UploadTestBase::nestedArrays(std::size_t depth, const std::string& inner) {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

std::vector<ReceivedRequest> UploadTestBase::received() const {
  auto all = uploadCollector().requests();
  // min keeps the erase in range if the collector holds fewer requests than the baseline.
  all.erase(all.begin(),
            all.begin() + static_cast<std::ptrdiff_t>(std::min(baseline_, all.size())));
  return all;
}

void UploadTestBase::awaitLines(const std::string& text, std::size_t n) {
  ASSERT_TRUE(env.runUntil([&] { return console.count(text) >= n; }))
      << "waited for " << n << " lines with \"" << text << "\"";
}

void UploadTestBase::fireAndAwait(const std::function<void()>& fire,
                                  const std::string& answerLine) {
  // Counted before firing, so an answer line already on the console isn't taken for this one.
  const std::size_t answers = console.count(answerLine);
  fire();
  awaitLines(answerLine, answers + 1);
}

}  // namespace vexora::test
