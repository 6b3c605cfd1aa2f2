#include "storage/VXTimer.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "context/VXApplicationModel.hpp"
#include "context/VXDeviceModel.hpp"
#include "context/Vx_IDFA.hpp"
#include "core/BoundedJsonPrinter.hpp"
#include "core/NumberText.hpp"
#include "core/StoredSettings.hpp"
#include "core/VXDateModel.hpp"
#include "core/VX_Batch.hpp"
#include "core/VX_Constant.hpp"
#include "core/VX_SimpleEvent.hpp"
#include "core/encriptedURL.hpp"
#include "platform/Console.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Platform.hpp"
#include "platform/RunLoop.hpp"
#include "storage/BatchPayload.hpp"
#include "storage/UserFlow.hpp"
#include "storage/VXOfflEvents.hpp"
#include "storage/VXOfflineStorage.hpp"
#include "storage/VXServiceController.hpp"
#include "storage/VXSessions.hpp"

namespace vexora {

using nlohmann::json;
using platform::Duration;
using platform::FetchRequest;
using platform::ManagedObject;
using platform::Platform;

namespace {

constexpr auto kUploadInterval = std::chrono::seconds(30);
// Events and sessions go first; the screen flow a little later.
constexpr auto kRecordDeleteDelay = std::chrono::milliseconds(700);
constexpr auto kFlowDeleteDelay = std::chrono::milliseconds(1100);
// A failed push-token update goes out again after 30 s, then twice as long after each further
// failure, but never more than an hour apart.
constexpr double kFirstTokenRetry = 30;
constexpr double kLongestTokenDelay = 60 * 60;

constexpr std::string_view kMiscKeys[] = {
    VX_Constant::MISC_CUSTOM_ONE,  VX_Constant::MISC_CUSTOM_TWO,  VX_Constant::MISC_CUSTOM_THREE,
    VX_Constant::MISC_CUSTOM_FOUR, VX_Constant::MISC_CUSTOM_FIVE,
};

void print(const std::string& line) { Platform::console().printLine(line); }

std::string describe(const std::optional<json>& value) {
  return value ? BoundedJsonPrinter::print(*value) : "nil";
}

// Only the Boolean true confirms.
bool confirmed(const std::optional<json>& answer) {
  if (!answer || !answer->is_object()) return false;
  const auto success = answer->find(VX_Constant::kSUCCESS);
  return success != answer->end() && success->is_boolean() && success->get<bool>();
}

// The Boolean false: a refusal, unlike an answer without a decision.
bool refused(const json& answer) {
  const auto success = answer.find(VX_Constant::kSUCCESS);
  return success != answer.end() && success->is_boolean() && !success->get<bool>();
}

std::string text(const ManagedObject& record, platform::Attribute<std::string> attribute) {
  return record.value(attribute).value_or("");
}

// A finite, positive number of seconds; nullopt for anything else.
std::optional<double> positiveSeconds(std::string_view text) {
  const auto value = NumberText::finiteNumber(text);
  if (!value || *value <= 0) return std::nullopt;
  return value;
}

std::string secondsText(double seconds) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
  return error == std::errc() ? std::string(buffer, end) : std::to_string(seconds);
}

// The sent body for the console, its token shortened: enough to tell tokens apart.
std::string describeTokenBody(json body) {
  auto token = body.find(VX_Constant::kTOKEN);
  if (token != body.end() && token->is_string() &&
      token->get_ref<const std::string&>().size() > 8) {
    *token = token->get<std::string>().substr(0, 8) + "...";
  }
  return describe(body);
}

json userRecord() {
  json user = json::object();
  user["id"] = getUserDefault(VX_Constant::kVX_USER_ID);
  user["idfa"] = Vx_IDFA::identifier();
  user["advertisingId"] = "";
  user["deviceId"] = VX_Constant::kDEVICE_ID();
  user["imei"] = "";
  return user;
}

json miscRecord() {
  json misc = json::object();
  for (std::string_view key : kMiscKeys) misc[std::string(key)] = getUserDefault(key);
  return misc;
}

Duration delayOf(double seconds) {
  if (!(seconds > 0)) return Duration::zero();
  return std::chrono::duration_cast<Duration>(
      std::chrono::duration<double>(std::min(seconds, kLongestTokenDelay)));
}

}  // namespace

std::shared_ptr<VXTimer> VXTimer::init() { return std::shared_ptr<VXTimer>(new VXTimer); }

void VXTimer::vx_StartTimer() {
  platform::RunLoop::current().scheduleTimer(
      kUploadInterval, true,
      [self = shared_from_this()](platform::Timer&) { self->vx_TimerAction(); });
}

void VXTimer::vx_TimerAction() {
  // The body is written straight from the rows; the fetches' requests match what it carries.
  BatchPayload batch;
  if (!batch.read()) return;

  // One read of the app key, so the batch names the app that the address names.
  const std::string appKey = getUserDefault(VX_Constant::kAPP_KEY);
  BatchPayload::Context context;
  context.time = VXDateModel::vx_GetTimeParameter();
  context.user = userRecord();
  context.application = VXApplicationModel::vx_GetApplicationParameters(appKey);
  context.device = VXDeviceModel::vx_GetDeviceParameters();
  context.campaign = {
      {"channelId", "-1"}, {"clickId", ""}, {"id", "-1"}, {"name", ""}, {"paid", "-1"}};
  context.misc = miscRecord();
  std::string body = batch.finish(context);
  // The console shows the text sent, cut when it is long; only that much is kept for the answer.
  auto described = std::make_shared<const std::string>(BatchPayload::describe(body));
  print("Param Events..............\n " + *described);

  const std::string address = encriptedURL(appKey, TypeAPIUrl::event);
  // The completion keeps this timer, the payload's description and the requests until the answer
  // is handled.
  auto handler = [self = shared_from_this(), described, eventsRequest = batch.eventsRequest(),
                  sessionsRequest = batch.sessionsRequest(),
                  flowsRequest = batch.flowsRequest()](std::optional<json> answer) {
    self->handleBatchAnswer(answer, *described, eventsRequest, sessionsRequest, flowsRequest);
  };
  VXServiceController::instance()->hitPostServiceJsonForm(
      std::move(body), address, [] {}, std::move(handler));
}

void VXTimer::handleBatchAnswer(const std::optional<json>& answer, const std::string& payload,
                                const std::optional<FetchRequest>& events,
                                const std::optional<FetchRequest>& sessions,
                                const std::optional<FetchRequest>& flows) {
  print("Response from event hit api.............................. " + describe(answer));
  print("Parameters from Event hit api............................. " + payload);
  if (!confirmed(answer)) return;

  for (std::string_view key : kMiscKeys) {
    const auto value = answer->find(key);
    setUserDefault(key,
                   value != answer->end() && value->is_string() ? value->get<std::string>() : "");
  }
  // Each delete takes the request of its fetch, so records stored since then stay for a later tick.
  auto& queue = platform::DispatchQueue::global();
  auto later = [&](Duration delay, const std::optional<FetchRequest>& request) {
    if (!request) return;
    queue.asyncAfter(delay, [self = shared_from_this(), request = *request] {
      self->flushAllSyncData(request);
    });
  };
  later(kRecordDeleteDelay, events);
  later(kRecordDeleteDelay, sessions);
  later(kFlowDeleteDelay, flows);
}

void VXTimer::flushAllSyncData(const FetchRequest& tempE) {
  VXOfflineStorage::deleteMultipleObjects(tempE);
}

VXTimer::Fetched VXTimer::vx_FetchEvent() {
  auto [records, request] = VXOfflineStorage::vx_FetchAllStoredEvents();
  std::vector<json> events;
  events.reserve(records.size());
  for (const auto& record : records) events.push_back(vx_EventParam(*record));
  return {std::move(events), std::move(request)};
}

VXTimer::Fetched VXTimer::vx_FetchSessions() {
  auto [records, request] = VXOfflineStorage::vx_FetchAllSessions();
  std::vector<json> sessions;
  // Only the sessions that go out may be deleted: one without its dates stays in the store.
  std::vector<platform::ManagedObjectID> carried;
  for (const auto& record : records) {
    if (auto session = vx_SessionParam(*record)) {
      sessions.push_back(std::move(*session));
      carried.push_back(record->objectID());
    }
  }
  if (sessions.empty() || !request) return {std::move(sessions), std::nullopt};
  request->objectIDs = std::move(carried);
  return {std::move(sessions), std::move(request)};
}

VXTimer::Fetched VXTimer::vx_FetchUserFlow() {
  auto [records, request] = VXOfflineStorage::vx_FetchAllUserFlow();
  std::vector<json> flows;
  flows.reserve(records.size());
  for (const auto& record : records) flows.push_back(vx_UserFlowParam(*record));
  return {std::move(flows), std::move(request)};
}

json VXTimer::vx_EventParam(const ManagedObject& data) {
  json params = data.value(VXOfflEvents::vx_cParamAttribute).value_or(json::array());
  const bool listOfObjects = params.is_array() &&
                             std::all_of(params.begin(), params.end(),
                                         [](const json& p) { return p.is_object(); });
  const auto count = data.value(VXOfflEvents::vx_countAttribute);

  json event = json::object();
  event[std::string(VX_SimpleEvent::kNAME)] = text(data, VXOfflEvents::vx_cNameAttribute);
  event[std::string(VX_SimpleEvent::kDATE)] = text(data, VXOfflEvents::vx_cDateAttribute);
  event[std::string(VX_SimpleEvent::kTIME)] = text(data, VXOfflEvents::vx_cTimeAttribute);
  event[std::string(VX_SimpleEvent::kPARAMS)] = listOfObjects ? std::move(params) : json::array();
  event[std::string(VX_SimpleEvent::kDURATION)] = text(data, VXOfflEvents::vx_cDurationAttribute);
  // A count that is not a whole number goes out as the first one, like a missing count.
  event[std::string(VX_Batch::kEVENT_COUNT)] = count ? NumberText::wholeNumber(*count).value_or(1)
                                                     : 1;
  return event;
}

std::optional<json> VXTimer::vx_SessionParam(const ManagedObject& data) {
  auto session = vx_sessionDicWithDuration(data);
  if (!session) return std::nullopt;
  return json(*session);
}

std::optional<std::map<std::string, std::string>> VXTimer::vx_sessionDicWithDuration(
    const ManagedObject& data) {
  const auto texts = BatchPayload::sessionTexts(BatchPayload::sessionFormatter(),
                                                data.value(VXSessions::start_dateAttribute),
                                                data.value(VXSessions::end_dateAttribute));
  if (!texts) return std::nullopt;
  return std::map<std::string, std::string>{
      {std::string(VX_SimpleEvent::kDATE), texts->date},
      {std::string(VX_SimpleEvent::kTIME), texts->time},
      {std::string(VX_SimpleEvent::kDURATION), texts->duration}};
}

json VXTimer::vx_UserFlowParam(const ManagedObject& data) { return vx_userFlowString(data); }

std::string VXTimer::vx_userFlowString(const ManagedObject& data) {
  return text(data, UserFlow::userFlowAttribute);
}

// Push token.

void VXTimer::vx_TimerFirebase(double timeInterval) {
  platform::RunLoop::current().scheduleTimer(
      delayOf(timeInterval), false,
      [self = shared_from_this()](platform::Timer&) { self->vx_ActionFirebaseTimer(); });
}

void VXTimer::vx_ActionFirebaseTimer() {
  const std::string token = getUserDefault(VX_Constant::kTOKEN_STORED);
  if (token.empty()) return;
  if (getUserDefault(VX_Constant::kIS_FIR_TOKEN_UPDATE) == "TRUE") return;
  // Without an app key the address names no app and the collector cannot take the token. The
  // token stays unsent: the first configuration answer, which stores the key, sends it.
  const std::string appKey = getUserDefault(VX_Constant::kAPP_KEY);
  if (appKey.empty()) return;

  json body = json::object();
  body[std::string(VX_Constant::kUSER)] = getUserDefault(VX_Constant::kVX_USER_ID);
  body[std::string(VX_Constant::kTOKEN)] = token;
  body[std::string(VX_Constant::kAPP_KEY_PARAM)] = appKey;

  const std::string address = encriptedURL(appKey, TypeAPIUrl::firebase);
  // An unreachable network and the failed answer that follows are one failure: one retry.
  auto retried = std::make_shared<std::atomic<bool>>(false);
  auto retryOnce = [self = shared_from_this(), retried] {
    if (!retried->exchange(true)) self->vx_setupInterval();
  };
  auto handler = [self = shared_from_this(), body, retryOnce](std::optional<json> answer) {
    self->handleTokenAnswer(answer, body);
    if (!answer || refused(*answer)) retryOnce();
  };
  VXServiceController::instance()->hitPostServiceJsonForm(body, address, retryOnce,
                                                          std::move(handler));
}

void VXTimer::handleTokenAnswer(const std::optional<json>& answer, const json& body) {
  print("Firebase token update");
  print("Firebase token update Response, " + describe(answer));
  print("Firebase token update param, " + describeTokenBody(body));
  if (!confirmed(answer)) return;
  // The flag speaks for the stored token: a confirmation of an older one must not mark a newer
  // one sent. The host stores a new token before clearing the flag, so checking again after
  // writing catches a token that arrived in between.
  const std::string sent = body.value(std::string(VX_Constant::kTOKEN), "");
  if (getUserDefault(VX_Constant::kTOKEN_STORED) != sent) return;
  setUserDefault(VX_Constant::kIS_FIR_TOKEN_UPDATE, "TRUE");
  if (getUserDefault(VX_Constant::kTOKEN_STORED) != sent) {
    setUserDefault(VX_Constant::kIS_FIR_TOKEN_UPDATE, "FALSE");
    return;
  }
  // The next token's first failure waits the first delay again.
  setUserDefault(VX_Constant::kINTERVAL_FCM_TOKEN, "");
}

void VXTimer::vx_setupInterval() {
  // The stored text is the delay of the last retry; none, or one that is not a positive number,
  // starts the sequence over.
  const auto last = positiveSeconds(getUserDefault(VX_Constant::kINTERVAL_FCM_TOKEN));
  const double delay = last ? std::min(*last * 2, kLongestTokenDelay) : kFirstTokenRetry;
  setUserDefault(VX_Constant::kINTERVAL_FCM_TOKEN, secondsText(delay));
  vx_TimerFirebase(delay);
}

}  // namespace vexora
