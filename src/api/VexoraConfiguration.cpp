// Start-up with the configuration exchange, and the push-token hand-off.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "context/VXContextRecords.hpp"
#include "context/VXDeviceUserAgent.hpp"
#include "context/VXLocationManager.hpp"
#include "core/BoundedJsonPrinter.hpp"
#include "core/HostText.hpp"
#include "core/NumberText.hpp"
#include "core/StoredSettings.hpp"
#include "core/VX_Constant.hpp"
#include "core/VX_Time.hpp"
#include "core/encriptedURL.hpp"
#include "platform/Console.hpp"
#include "platform/Contained.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/RunLoop.hpp"
#include "storage/VXServiceController.hpp"
#include "storage/VXTimer.hpp"
#include "vexora/Vexora.hpp"

namespace {

using vexora::getUserDefault;
using vexora::setUserDefault;
using vexora::VX_Constant;

constexpr const char* kRequestTimeKey = "vx_requestTimeNew";
constexpr std::int64_t kRetryStepSeconds = 20;
// About 95 years: the delay stays far from overflowing the clock's nanosecond arithmetic.
constexpr std::int64_t kLongestRetrySeconds = 3'000'000'000;

// The stored retry delay; 0 when empty or not a decimal integer (a damaged or foreign value
// restarts the sequence rather than stopping it).
std::int64_t storedRetryDelay() {
  return vexora::NumberText::wholeNumber(getUserDefault(kRequestTimeKey)).value_or(0);
}

// The user id as text: a string without quotes, a number in decimal form (an integer as its
// digits), anything else as its JSON text. An integer beyond 64 bits arrives as the string of
// its digits (AnswerJson), so it keeps every one.
std::string userIdText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  if (value.is_number_float()) return vexora::NumberText::decimal(value.get<double>());
  return vexora::BoundedJsonPrinter::print(value);
}

// A push token the collector has not confirmed: handed over in an earlier launch, or waiting for
// an app key.
bool tokenUnsent() {
  return !getUserDefault(VX_Constant::kTOKEN_STORED).empty() &&
         getUserDefault(VX_Constant::kIS_FIR_TOKEN_UPDATE) != "TRUE";
}

// The timers `call` starts go to the calling thread's run loop. The host drives only the main
// loop (VexoraMainLoop); another thread's loop runs only if that thread runs it, which neither the
// host nor the library does, so its timers never fire. The call goes ahead: the line says why
// nothing will follow.
void sayWhenTimersCannotFire(const std::string& call, const std::string& consequence) {
  using vexora::platform::RunLoop;
  if (&RunLoop::current() == &RunLoop::main()) return;
  vexora::platform::Console::standard().printLine(
      "vexora: " + call +
      " was called on a thread that does not drive the main loop; the timers it starts "
      "there never fire (" +
      consequence +
      "). Call it on the process's initial thread or on the thread "
      "that drives VexoraMainLoop.");
}

}  // namespace

// A view: the value stays where its owner keeps it.
struct Vexora::JsonValue {
  const nlohmann::json& json;
};

void Vexora::config(const std::string& hostAppKey) {
  vexora::platform::contained("Vexora::config", [&] {
    sayWhenTimersCannotFire("Vexora::config", "once registered, nothing is uploaded");
    const std::string appKey = vexora::HostText::fromHost(hostAppKey, "the app key");
    if (allowLocationUpdate()) {
      vexora::VXLocationManager::create()->locationPermission();
    }
    if (getUserDefault(VX_Constant::kUSER_AGENT).empty()) {
      vexora::VXDeviceUserAgent::vxGetDeviceUserAgent();
    }
    // The same token handed over again changes nothing, so an earlier launch's unsent token goes
    // out from here, as a hand-off's would.
    if (tokenUnsent()) vexora::VXTimer::init()->vx_TimerFirebase(5.0);
    if (!getUserDefault(VX_Constant::kVX_USER_ID).empty()) {
      vexora::VXTimer::init()->vx_StartTimer();
      return;
    }
    const std::string address = vexora::encriptedURL(appKey, vexora::TypeAPIUrl::cofiguration);
    vexora::platform::DispatchQueue::global().async([appKey, address] {
      nlohmann::json body = vexora::VXContextRecords::forConfiguration(appKey);
      vexora::VXServiceController::instance()->hitPostServiceJsonForm(
          body, address, [] {},
          [appKey, body](std::optional<nlohmann::json> answer) {
            const bool firstKey = getUserDefault(VX_Constant::kAPP_KEY).empty();
            setUserDefault(VX_Constant::kAPP_KEY, appKey);
            const JsonValue sent{body};
            if (answer) {
              const JsonValue received{*answer};
              handleConfigResponse(&received, sent);
            } else {
              handleConfigResponse(nullptr, sent);
            }
            // A push-token update finds no app key before this and leaves the token waiting.
            if (firstKey && tokenUnsent()) vexora::VXTimer::init()->vx_ActionFirebaseTimer();
          });
    });
  });
}

void Vexora::handleConfigResponse(const JsonValue* response, const JsonValue& param) {
  if (response == nullptr || !response->json.is_object()) return;
  const nlohmann::json& answer = response->json;
  const auto success = answer.find(VX_Constant::kSUCCESS);
  if (success == answer.end() || !success->is_boolean()) return;
  if (success->get<bool>()) {
    const auto userId = answer.find(VX_Constant::kUSER_ID);
    // Without a usable user id the answer decides nothing: storing "" would register nobody.
    if (userId == answer.end() || userId->is_null()) return;
    const std::string id = userIdText(*userId);
    if (id.empty()) return;
    setUserDefault(VX_Constant::kVX_USER_ID, id);
    const nlohmann::json& sent = param.json;
    if (const auto time = sent.find(vexora::VX_Time::kTIME); time != sent.end()) {
      vexora::setDictUserDefault(*time);
    }
    vexora::VXTimer::init()->vx_StartTimer();
    setUserDefault(kRequestTimeKey, "");
    return;
  }
  std::int64_t delay = storedRetryDelay();
  if (delay < 0) delay = 0;
  delay = std::min(delay, kLongestRetrySeconds - kRetryStepSeconds) + kRetryStepSeconds;
  setUserDefault(kRequestTimeKey, std::to_string(delay));
  vexora::platform::RunLoop::current().scheduleTimer(
      std::chrono::seconds(delay), false, [](vexora::platform::Timer& timer) {
        config(getUserDefault(VX_Constant::kAPP_KEY));
        timer.invalidate();
      });
}

void Vexora::update(const std::string& hostToken) {
  vexora::platform::contained("Vexora::update", [&] {
    sayWhenTimersCannotFire("Vexora::update", "the push token is not sent");
    // Compared with the stored token as it will be stored, so the same token is sent once.
    const std::string firebaseToken = vexora::HostText::fromHost(hostToken, "the push token");
    if (firebaseToken == getUserDefault(VX_Constant::kTOKEN_STORED)) return;
    setUserDefault(VX_Constant::kTOKEN_STORED, firebaseToken);
    setUserDefault(VX_Constant::kIS_FIR_TOKEN_UPDATE, "FALSE");
    vexora::VXTimer::init()->vx_TimerFirebase(5.0);
  });
}
