#include "api/VXUniqueEventRules.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <string_view>

#include "core/Date.hpp"
#include "core/NumberText.hpp"
#include "core/StoredSettings.hpp"
#include "core/VX_Application.hpp"
#include "core/VX_Constant.hpp"
#include "core/VX_Time.hpp"

namespace vexora {

namespace {

constexpr std::string_view kMarkerPrefix = "vx_marker:";
constexpr const char* kPermanentMark = "TRUE";
// A daily marker's content is never examined, only tested for being set.
constexpr const char* kPendingDailyMark = "pending";

// Every key the library keeps a setting of, or names a member with, in its own constants.
constexpr std::array<std::string_view, 27> kReservedKeys{VX_Constant::kAPP_KEY,
                                                         VX_Constant::kSUCCESS,
                                                         VX_Constant::kVX_USER_ID,
                                                         VX_Constant::kUSER_ID,
                                                         VX_Constant::kUSER,
                                                         VX_Constant::kCREATED_TIME,
                                                         VX_Constant::kDAILY_UNIQUE_TIME,
                                                         VX_Constant::kCUSTOM_UNIQUE_TIME,
                                                         VX_Constant::kCUSTOM_TIME_INTERVAL,
                                                         VX_Constant::kTOKEN,
                                                         VX_Constant::kAPP_KEY_PARAM,
                                                         VX_Constant::kIS_FIR_TOKEN_UPDATE,
                                                         VX_Constant::kTOKEN_STORED,
                                                         VX_Constant::kINTERVAL_FCM_TOKEN,
                                                         VX_Constant::MISC_CUSTOM_ONE,
                                                         VX_Constant::MISC_CUSTOM_TWO,
                                                         VX_Constant::MISC_CUSTOM_THREE,
                                                         VX_Constant::MISC_CUSTOM_FOUR,
                                                         VX_Constant::MISC_CUSTOM_FIVE,
                                                         VX_Constant::kUSER_AGENT,
                                                         VX_Constant::kLAT,
                                                         VX_Constant::kLONG,
                                                         VX_Application::kINSTALL_TIME,
                                                         "vx_requestTimeNew",
                                                         VX_Time::kTIME,
                                                         VX_Time::kDATE,
                                                         VX_Time::kEPOCH};

// Values that admitted calls will write once their work items run, by setting key. Each entry
// counts the pending writers and holds the latest value, which reads take over the stored one.
class PendingSettings {
 public:
  std::mutex& mutex() { return mutex_; }

  // With mutex() held.
  std::string read(const std::string& key) const {
    if (auto it = values_.find(key); it != values_.end()) return it->second.value;
    return getUserDefault(key);
  }
  void add(const std::string& key, std::string value) {
    auto& entry = values_[key];
    entry.value = std::move(value);
    ++entry.writers;
  }

  void release(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it != values_.end() && --it->second.writers == 0) values_.erase(it);
  }

 private:
  struct Entry {
    std::string value;
    int writers = 0;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> values_;
};

PendingSettings& pending() {
  static auto* settings = new PendingSettings;
  return *settings;
}

// The stored times: the platform's standard description, read from the clock afresh.
std::string nowText() { return Date::now().description(); }

}  // namespace

std::string VXUniqueEventRules::markerKey(const std::string& name) {
  if (std::ranges::find(kReservedKeys, name) != kReservedKeys.end() ||
      name.starts_with(kMarkerPrefix)) {
    return std::string(kMarkerPrefix) + name;
  }
  return name;
}

std::optional<platform::DateTime> VXUniqueEventRules::dateFromDefaultText(const std::string& text) {
  // Read by hand rather than through a date formatter: this runs on the host's thread at every
  // daily-unique call, and a formatter costs a hundred times more for one fixed form.
  constexpr std::string_view kForm = "dddd-dd-dd dd:dd:dd +0000";  // d: any decimal digit
  if (text.size() != kForm.size()) return std::nullopt;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kForm[i] == 'd' ? !digit : text[i] != kForm[i]) return std::nullopt;
  }
  auto number = [&](std::size_t at, std::size_t length) {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  using namespace std::chrono;
  const year_month_day date{year(number(0, 4)), month(number(5, 2)), day(number(8, 2))};
  const int h = number(11, 2), m = number(14, 2), s = number(17, 2);
  if (!date.ok() || h > 23 || m > 59 || s > 59) return std::nullopt;
  return platform::DateTime(sys_days(date) + hours(h) + minutes(m) + seconds(s));
}

bool VXUniqueEventRules::admitDaily(const std::string& paramName) {
  auto& settings = pending();
  std::lock_guard lock(settings.mutex());
  const std::string marker = markerKey(paramName);
  const std::string timeKey(VX_Constant::kDAILY_UNIQUE_TIME);
  bool records = settings.read(marker).empty();
  if (!records) {
    // Whole days from the last daily recording, whatever its names; a time that can't be read
    // lets the call record.
    auto last = dateFromDefaultText(settings.read(timeKey));
    records = !last || !Date::now().offsetFrom(Date(*last)).empty();
  }
  if (records) {
    settings.add(marker, kPendingDailyMark);
    settings.add(timeKey, nowText());
  }
  return records;
}

void VXUniqueEventRules::recordDaily(const std::string& paramName) {
  const std::string marker = markerKey(paramName);
  const std::string timeKey(VX_Constant::kDAILY_UNIQUE_TIME);
  setUserDefault(marker, nowText());
  setUserDefault(timeKey, nowText());
  pending().release(marker);
  pending().release(timeKey);
}

bool VXUniqueEventRules::admitPermanent(const std::string& eventName) {
  auto& settings = pending();
  std::lock_guard lock(settings.mutex());
  const std::string marker = markerKey(eventName);
  if (settings.read(marker) == kPermanentMark) return false;
  settings.add(marker, kPermanentMark);
  return true;
}

void VXUniqueEventRules::recordPermanent(const std::string& eventName) {
  const std::string marker = markerKey(eventName);
  setUserDefault(marker, kPermanentMark);
  pending().release(marker);
}

bool VXUniqueEventRules::admitCustom(std::int64_t interval) {
  auto& settings = pending();
  std::lock_guard lock(settings.mutex());
  const std::string timeKey(VX_Constant::kCUSTOM_UNIQUE_TIME);
  const std::string intervalKey(VX_Constant::kCUSTOM_TIME_INTERVAL);
  bool records = true;
  // One time and one interval gate every custom-unique call; values that can't be read (not
  // written by us) let the call record, as the daily rule does.
  if (auto last = dateFromDefaultText(settings.read(timeKey))) {
    if (auto limit = NumberText::finiteNumber(settings.read(intervalKey))) {
      // Negative when the stored time lies ahead of the clock.
      const std::chrono::duration<double> elapsed = Date::now().time() - *last;
      records = elapsed.count() >= *limit;
    }
  }
  if (records) {
    settings.add(timeKey, nowText());
    settings.add(intervalKey, std::to_string(interval));
  }
  return records;
}

void VXUniqueEventRules::recordCustom(std::int64_t interval) {
  const std::string timeKey(VX_Constant::kCUSTOM_UNIQUE_TIME);
  const std::string intervalKey(VX_Constant::kCUSTOM_TIME_INTERVAL);
  setUserDefault(timeKey, nowText());
  setUserDefault(intervalKey, std::to_string(interval));
  pending().release(timeKey);
  pending().release(intervalKey);
}

}  // namespace vexora
