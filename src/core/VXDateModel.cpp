#include "core/VXDateModel.hpp"

#include "core/Date.hpp"
#include "core/StoredSettings.hpp"
#include "core/VX_Application.hpp"
#include "core/VX_Time.hpp"
#include "platform/Console.hpp"
#include "platform/FileManager.hpp"
#include "platform/Platform.hpp"

namespace vexora {

namespace {
// The calendar year ("yyyy"), not the week-based one ("YYYY"), which names the next year in the
// last days of December.
constexpr const char* kTimePattern = "HH:mm:ss";
constexpr const char* kDatePattern = "yyyy-MM-dd";
constexpr const char* kInstallTimePattern = "dd MMM yyyy HH:mm:ss OOOO";
}  // namespace

nlohmann::json VXDateModel::vx_GetTimeParameter() {
  std::string time = vx_GetTime();
  std::string date = vx_GetDate();
  std::string epoch = vx_GetEpochTime();
  return {{VX_Time::kTIME, time}, {VX_Time::kDATE, date}, {VX_Time::kEPOCH, epoch}};
}

std::string VXDateModel::vx_GetTime() { return Date::now().convertToString(kTimePattern); }

std::string VXDateModel::vx_GetDate() { return Date::now().convertToString(kDatePattern); }

std::string VXDateModel::vx_GetEpochTime() {
  const std::int64_t milliseconds = Date::now().millisecondsSince1970();
  auto& console = platform::Platform::console();
  console.printLine("vexora epoch in mili---  " + std::to_string(milliseconds));
  std::string text = std::to_string(milliseconds);
  console.printLine("vexora in mili string epoch  ---  " + text);
  return text;
}

std::string VXDateModel::vx_GetInstallTime() {
  // Kept as first written, whatever the locale, zone or pattern is now.
  if (std::string stored = getUserDefault(VX_Application::kINSTALL_TIME); !stored.empty())
    return stored;
  auto folders = platform::Platform::fileManager().documentDirectories();
  if (folders.empty()) return "";
  auto created = platform::Platform::fileManager().creationDate(folders.back());
  // Nothing is stored, so a later call can still find the real date.
  if (!created) return "";
  std::string text = Date(*created).convertToString(kInstallTimePattern);
  if (!text.empty()) setUserDefault(VX_Application::kINSTALL_TIME, text);
  return text;
}

}  // namespace vexora
