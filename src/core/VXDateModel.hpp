#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace vexora {

// The time texts of the records: time of day, date, milliseconds since 1970 and the install
// time, in the device's locale, calendar and zone. No state; safe from any thread.
class VXDateModel {
 public:
  // {"time": vx_GetTime(), "date": vx_GetDate(), "time_e": vx_GetEpochTime()}, each reading
  // the clock itself.
  static nlohmann::json vx_GetTimeParameter();
  // Now as "HH:mm:ss".
  static std::string vx_GetTime();
  // Now as "yyyy-MM-dd".
  static std::string vx_GetDate();
  // Now in milliseconds since 1970 as decimal text; prints the number on two console lines.
  static std::string vx_GetEpochTime();
  // The stored install time, else the creation of the Documents folder as
  // "dd MMM yyyy HH:mm:ss OOOO", stored for good; "" (nothing stored) when that can't be had.
  static std::string vx_GetInstallTime();
};

}  // namespace vexora
