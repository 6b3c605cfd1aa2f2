#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Clock.hpp"

namespace vexora {

// The daily, permanent and custom-interval rules of the unique event calls, and the stored
// settings they keep. No state of its own beyond the pending recordings; safe from any thread.
//
// admit* runs on the caller's thread and says whether the call records. A call it lets
// through stays pending until its work item calls the matching record*, and meanwhile counts
// as recorded: a second call made before the first one's settings are written is judged as if
// they were. Every admit* that returns true must be followed by its record*.
class VXUniqueEventRules {
 public:
  static bool admitDaily(const std::string& paramName);
  static bool admitPermanent(const std::string& eventName);
  static bool admitCustom(std::int64_t interval);

  // Write the stored settings of a recording (each date text read from the clock afresh), then
  // end its pending state. Called in the work item, before the event is saved.
  static void recordDaily(const std::string& paramName);
  static void recordPermanent(const std::string& eventName);
  static void recordCustom(std::int64_t interval);

  // The stored-setting key of a marker named by the host: the name itself, unless it is one of
  // the library's own keys or begins with the reserved prefix; then the name under that prefix,
  // so a marker never overwrites a setting of the library (the user id, say).
  static std::string markerKey(const std::string& name);

  // Reads back a stored time as Date::description() writes it, "yyyy-MM-dd HH:mm:ss +0000"
  // (Gregorian, calendar year, Latin digits, UTC), whatever the device's locale, calendar and
  // zone, for every year from 0000 to 9999; nullopt for anything else.
  static std::optional<platform::DateTime> dateFromDefaultText(const std::string& text);
};

}  // namespace vexora
