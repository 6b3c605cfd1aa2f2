// The facade's event calls: each applies its uniqueness rule on the caller's thread, then counts,
// builds and stores its event record in one work item on the background queue.
#include <functional>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/Date.hpp"
#include "core/VXDateModel.hpp"
#include "api/VXUniqueEventRules.hpp"
#include "core/VX_OtherEvent.hpp"
#include "platform/DateFormatter.hpp"
#include "platform/DispatchQueue.hpp"
#include "storage/EventTypeForCount.hpp"
#include "storage/VXOfflineStorage.hpp"
#include "vexora/Vexora.hpp"

namespace {

using nlohmann::json;
using vexora::EventTypeForCount;
using vexora::VXDateModel;
using vexora::VXOfflineStorage;
using vexora::VXUniqueEventRules;

// The six entries of an event record (the simple event's key group holds the same texts); "date"
// and "time" are read when the record is built, in the work item.
json eventRecord(const std::string& name, json params, const std::string& count) {
  using Keys = vexora::VX_OtherEvent;
  return {{std::string(Keys::kNAME), name},
          {std::string(Keys::kDATE), VXDateModel::vx_GetDate()},
          {std::string(Keys::kTIME), VXDateModel::vx_GetTime()},
          {std::string(Keys::kDURATION), "0"},
          {std::string(Keys::kPARAMS), std::move(params)},
          {std::string(Keys::kCOUNT), count}};
}

json pair(const std::string& name, json value) {
  return {{"name", name}, {"value", std::move(value)}};
}

// The pairs of the age and gender records, with the campaign and partner left unknown.
json profilePairs(const std::string& name, const std::string& value) {
  return json::array({pair("campaignOpenId", "-1"), pair("partnerId", "-1"), pair(name, value)});
}

// One work item: take the kind's count, then let `withCount` build and save the record inside
// the counter's store operation.
void recordInBackground(EventTypeForCount kind, std::function<void(const std::string&)> withCount) {
  vexora::platform::DispatchQueue::global().async([kind, withCount = std::move(withCount)] {
    VXOfflineStorage::getEventCountFor(kind, withCount);
  });
}

// A record of every call but the birth-date age. `beforeSave` writes the settings of a uniqueness rule once the
// record is built, before it is saved.
void recordParams(EventTypeForCount kind, std::string name, std::function<json()> params,
                  std::function<void()> beforeSave = {}) {
  recordInBackground(kind, [name = std::move(name), params = std::move(params),
                            beforeSave = std::move(beforeSave)](const std::string& count) {
    json record = eventRecord(name, params(), count);
    if (beforeSave) beforeSave();
    VXOfflineStorage::vx_SaveEvent(record);
  });
}

json onePair(const std::string& paramName, const std::string& paramValue) {
  return json::array({pair(paramName, paramValue)});
}

}  // namespace

void Vexora::vx_SimpleEvent(const std::string& name) {
  // One entry of two empty texts: not a list, so the upload sends no parameters.
  recordParams(EventTypeForCount::simple, name, [] { return json::object({{"", ""}}); });
}

void Vexora::vx_CountingEvent(const std::string& name,
                              const std::vector<std::map<std::string, std::string>>& parameters) {
  recordParams(EventTypeForCount::counting, name, [parameters] {
    json list = json::array();
    for (const auto& entry : parameters) list.push_back(entry);
    return list;
  });
}

void Vexora::vx_ComputingEvent(const std::string& name, const std::string& paramName,
                               const std::string& paramValue, const std::string& paramWeightage) {
  // The second pair names the value and carries the weightage.
  recordParams(EventTypeForCount::computing, name, [=] {
    return json::array({pair(paramName, paramValue), pair(paramValue, paramWeightage)});
  });
}

void Vexora::vx_DailyUniqueEvent(const std::string& name, const std::string& paramName,
                                 const std::string& paramValue) {
  if (!VXUniqueEventRules::admitDaily(paramName)) return;
  recordParams(
      EventTypeForCount::dailyUnique, name, [=] { return onePair(paramName, paramValue); },
      [paramName] { VXUniqueEventRules::recordDaily(paramName); });
}

void Vexora::vx_PermanentUniqueEvent(const std::string& name, const std::string& paramName,
                                     const std::string& paramValue) {
  if (!VXUniqueEventRules::admitPermanent(name)) return;
  recordParams(
      EventTypeForCount::permanentUnique, name, [=] { return onePair(paramName, paramValue); },
      [name] { VXUniqueEventRules::recordPermanent(name); });
}

void Vexora::vx_CustomUniqueEvent(const std::string& name, const std::string& paramName,
                                  const std::string& paramValue, std::int64_t interval) {
  if (!VXUniqueEventRules::admitCustom(interval)) return;
  recordParams(
      EventTypeForCount::customUnique, name, [=] { return onePair(paramName, paramValue); },
      [interval] { VXUniqueEventRules::recordCustom(interval); });
}

void Vexora::vx_RevenueEvent(std::int64_t amount) {
  recordParams(EventTypeForCount::revenue, "_revenue",
               [amount] { return json::array({pair("amount", amount)}); });
}

void Vexora::vx_Age(std::int64_t age) {
  recordParams(EventTypeForCount::age, "_age",
               [age] { return profilePairs("_age", std::to_string(age)); });
}

void Vexora::vx_Age(const std::string& birthDate) {
  recordInBackground(EventTypeForCount::age, [birthDate](const std::string& count) {
    // Calendar year ("yyyy"): the week-based year is off by one around New Year.
    auto born = vexora::platform::DateFormatter("dd/MM/yyyy").date(birthDate);
    // The count is spent all the same: no record carries it.
    if (!born) return;
    const std::int64_t age = vexora::Date(*born).age();
    VXOfflineStorage::vx_SaveEvent(
        eventRecord("_age", profilePairs("_age", std::to_string(age)), count));
  });
}

void Vexora::vx_Gender(vx_GenderType gender) {
  recordParams(EventTypeForCount::gender, "_gender",
               [gender] { return profilePairs("_gender", genderType(gender)); });
}

std::string Vexora::genderType(vx_GenderType gender) {
  switch (gender) {
    case vx_GenderType::male:
      return "Male";
    case vx_GenderType::female:
      return "Female";
    case vx_GenderType::others:
      return "Others";
  }
  return "Others";
}
