#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/FetchRequest.hpp"
#include "platform/ManagedObject.hpp"

namespace vexora {

// The batch upload every 30 seconds and the push-token update. An instance holds no state: a
// caller makes one with init(), schedules one timer on it and drops it. The run-loop timer keeps
// it alive, and so does the completion of a request it sent until that has run.
// Timers and the work they start run on the thread whose run loop carries them; answers are
// handled on the main queue.
class VXTimer : public std::enable_shared_from_this<VXTimer> {
 public:
  // Upload objects of one kind and the request matching exactly the records they came from.
  using Fetched = std::pair<std::vector<nlohmann::json>, std::optional<platform::FetchRequest>>;

  static std::shared_ptr<VXTimer> init();

  // A repeating 30-second upload timer on the calling thread's run loop; never stopped.
  void vx_StartTimer();
  // A one-shot push-token timer on the calling thread's run loop, `timeInterval` seconds ahead.
  void vx_TimerFirebase(double timeInterval);
  // One push-token update: sends the stored token unless it is empty, already confirmed, or no
  // app key is stored yet (it then stays unsent until one is).
  void vx_ActionFirebaseTimer();
  // One upload tick: sends every stored event, session and screen-flow step in one batch.
  void vx_TimerAction();

  // Each stored record of one kind as its upload object, in the store's order, with a request
  // matching exactly the records converted. A tick writes its body straight from the rows
  // (BatchPayload) and does not call these. The events request is absent only when the fetch
  // failed; the sessions request whenever none is carried; the screen-flow request only when the
  // fetch failed.
  Fetched vx_FetchEvent();
  Fetched vx_FetchSessions();
  Fetched vx_FetchUserFlow();

  // {"name", "date", "time", "params", "duration", "count"}: texts, a list of objects, an integer.
  nlohmann::json vx_EventParam(const platform::ManagedObject& data);
  // vx_sessionDicWithDuration as JSON texts; nullopt for a session missing one of its dates.
  std::optional<nlohmann::json> vx_SessionParam(const platform::ManagedObject& data);
  // {"date": start "yyyy-MM-dd", "time": start "HH:mm:ss", "duration": whole seconds to the end}
  // in the device's zone and locale; nullopt for a session missing one of its dates.
  std::optional<std::map<std::string, std::string>> vx_sessionDicWithDuration(
      const platform::ManagedObject& data);
  nlohmann::json vx_UserFlowParam(const platform::ManagedObject& data);
  // The step text; "" when absent.
  std::string vx_userFlowString(const platform::ManagedObject& data);

 private:
  VXTimer() = default;

  // Deletes, in the store, exactly the records `tempE` matches.
  void flushAllSyncData(const platform::FetchRequest& tempE);
  // The retry step after a failed push-token update: another update 30 s later, twice as long
  // after each further failure, at most an hour. The delay is stored, so it spans launches.
  void vx_setupInterval();

  void handleBatchAnswer(const std::optional<nlohmann::json>& answer, const std::string& payload,
                         const std::optional<platform::FetchRequest>& events,
                         const std::optional<platform::FetchRequest>& sessions,
                         const std::optional<platform::FetchRequest>& flows);
  void handleTokenAnswer(const std::optional<nlohmann::json>& answer, const nlohmann::json& body);
};

}  // namespace vexora
