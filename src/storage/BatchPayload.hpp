#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/DateFormatter.hpp"
#include "platform/FetchRequest.hpp"
#include "platform/ManagedObject.hpp"
#include "platform/StoreSnapshot.hpp"

namespace vexora {

// The body of one upload batch, written as JSON text straight from the stored rows: the same
// text as the batch dictionary dumped with an indent of two, without a JSON value per record.
// The rows are read in one snapshot that holds no lock of the store, so events go on being saved
// while a large batch is written.
class BatchPayload {
 public:
  // The context members, each as it was read at the tick.
  struct Context {
    nlohmann::json time, user, application, device, campaign, misc;
  };

  // Reads every stored event, session and screen-flow step, in that order, printing the line of a
  // fetch that fails. False when nothing is to be sent.
  bool read();
  // The whole body; call once, after read().
  std::string finish(const Context& context);

  // Requests matching exactly the records carried: events and screen-flow steps absent only when
  // their fetch failed, sessions whenever none is carried.
  const std::optional<platform::FetchRequest>& eventsRequest() const { return events_; }
  const std::optional<platform::FetchRequest>& sessionsRequest() const { return sessions_; }
  const std::optional<platform::FetchRequest>& flowsRequest() const { return flows_; }

  // The session upload object's texts ("date", "time", "duration") in the device's zone and locale;
  // nullopt when a date is missing.
  struct SessionTexts {
    std::string date, time, duration;
  };
  // The formatter of those texts: date and time of day in one pass, split at a tab, so that both
  // share the zone and locale even if the device's change meanwhile.
  static platform::DateFormatter sessionFormatter();
  static std::optional<SessionTexts> sessionTexts(const platform::DateFormatter& formatter,
                                                  std::optional<platform::WallTime> start,
                                                  std::optional<platform::WallTime> end);

  // How a console line shows a body: whole up to a fixed length, then cut, saying how much is left
  // out.
  static std::string describe(const std::string& body);

 private:
  bool readEvents(platform::StoreSnapshot& snapshot);
  bool readSessions(platform::StoreSnapshot& snapshot);
  bool readFlows(platform::StoreSnapshot& snapshot);

  std::string body_;          // from the "events" member to the end of "flows"
  std::string sessionsText_;  // the "sessions" list
  std::optional<platform::FetchRequest> events_, sessions_, flows_;
};

}  // namespace vexora
