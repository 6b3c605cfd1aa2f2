// The facade's event calls: each applies its uniqueness rule on the caller's thread, then counts,
// builds and stores its event record in one store item, which the background queue runs together
// with the others queued (StoreQueue).
#include <functional>
#include <utility>

#include <nlohmann/json.hpp>

#include "api/VXUniqueEventRules.hpp"
#include "core/Date.hpp"
#include "core/HostText.hpp"
#include "core/VXDateModel.hpp"
#include "core/VX_OtherEvent.hpp"
#include "platform/Contained.hpp"
#include "platform/DateFormatter.hpp"
#include "storage/EventTypeForCount.hpp"
#include "storage/StoreQueue.hpp"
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

// The birth-date age's work item: take the kind's count, then let `withCount` build and save the
// record inside the counter's store operation.
template <class WithCount>
void recordInBackground(EventTypeForCount kind, WithCount withCount) {
  vexora::StoreQueue::shared().submit([kind, withCount = std::move(withCount)] {
    VXOfflineStorage::getEventCountFor(kind, std::cref(withCount));
  });
}

// What a call without a uniqueness rule writes before its record is saved: nothing.
struct NoSettings {
  void operator()() const {}
};

// A record of every call but the birth-date age. `beforeSave` writes the settings of a
// uniqueness rule once the record is built, before it is saved. The item is one plain struct,
// not std::function members: the host's thread makes one allocation for it (besides long
// texts). For a call without captures it holds only the name and the kind: 40 bytes, the
// allocator's size class of a minimal hand-off's item, measured about 5% cheaper on the host's
// thread than the 48 of a closure holding the kind beside its callables.
template <class Params, class BeforeSave = NoSettings>
void recordParams(EventTypeForCount kind, std::string name, Params params,
                  BeforeSave beforeSave = {}) {
  struct Item {
    std::string name;
    EventTypeForCount kind;
    [[no_unique_address]] Params params;
    [[no_unique_address]] BeforeSave beforeSave;

    void operator()() const {
      VXOfflineStorage::getEventCountFor(kind, [this](const std::string& count) {
        json record = eventRecord(name, params(), count);
        beforeSave();
        VXOfflineStorage::vx_SaveEvent(record);
      });
    }
  };
  vexora::StoreQueue::shared().submit(
      Item{std::move(name), kind, std::move(params), std::move(beforeSave)});
}

// A host text made valid UTF-8 as it enters, before any rule reads it or any record holds it.
std::string hostText(const std::string& text, std::string_view what) {
  return vexora::HostText::fromHost(text, what);
}

// The texts of a unique event call.
struct UniqueCall {
  std::string name;
  std::string paramName;
  std::string paramValue;
};

UniqueCall uniqueCall(const std::string& name, const std::string& paramName,
                      const std::string& paramValue) {
  return {hostText(name, "an event name"), hostText(paramName, "a parameter name"),
          hostText(paramValue, "a parameter value")};
}

// A unique call's record holds the one pair of its texts; the item takes them over.
template <class BeforeSave>
void recordUnique(EventTypeForCount kind, UniqueCall call, BeforeSave beforeSave) {
  recordParams(
      kind, std::move(call.name),
      [paramName = std::move(call.paramName), paramValue = std::move(call.paramValue)] {
        return json::array({pair(paramName, paramValue)});
      },
      std::move(beforeSave));
}

}  // namespace

void Vexora::vx_SimpleEvent(const std::string& hostName) {
  vexora::platform::contained("Vexora::vx_SimpleEvent", [&] {
    // One entry of two empty texts: not a list, so the upload sends no parameters.
    recordParams(EventTypeForCount::simple, hostText(hostName, "an event name"), [] {
      return json::object({{"", ""}});
    });
  });
}

void Vexora::vx_CountingEvent(
    const std::string& name,
    const std::vector<std::map<std::string, std::string>>& hostParameters) {
  vexora::platform::contained("Vexora::vx_CountingEvent", [&] {
    std::vector<std::map<std::string, std::string>> parameters;
    parameters.reserve(hostParameters.size());
    for (const auto& hostEntry : hostParameters) {
      // Two keys that differ only in invalid bytes may meet as one: the later value wins, as in
      // any dictionary given the same key twice.
      auto& entry = parameters.emplace_back();
      for (const auto& [key, value] : hostEntry) {
        entry[hostText(key, "a parameter name")] = hostText(value, "a parameter value");
      }
    }
    recordParams(EventTypeForCount::counting, hostText(name, "an event name"),
                 [parameters = std::move(parameters)] {
                   json list = json::array();
                   for (const auto& entry : parameters) list.push_back(entry);
                   return list;
                 });
  });
}

void Vexora::vx_ComputingEvent(const std::string& hostName, const std::string& hostParamName,
                               const std::string& hostParamValue,
                               const std::string& hostParamWeightage) {
  vexora::platform::contained("Vexora::vx_ComputingEvent", [&] {
    std::string name = hostText(hostName, "an event name");
    std::string paramName = hostText(hostParamName, "a parameter name");
    std::string paramValue = hostText(hostParamValue, "a parameter value");
    std::string paramWeightage = hostText(hostParamWeightage, "a parameter weightage");
    // The second pair names the value and carries the weightage.
    recordParams(
        EventTypeForCount::computing, std::move(name),
        [paramName = std::move(paramName), paramValue = std::move(paramValue),
         paramWeightage = std::move(paramWeightage)] {
          return json::array({pair(paramName, paramValue), pair(paramValue, paramWeightage)});
        });
  });
}

void Vexora::vx_DailyUniqueEvent(const std::string& hostName, const std::string& hostParamName,
                                 const std::string& hostParamValue) {
  vexora::platform::contained("Vexora::vx_DailyUniqueEvent", [&] {
    UniqueCall call = uniqueCall(hostName, hostParamName, hostParamValue);
    if (!VXUniqueEventRules::admitDaily(call.paramName)) return;
    std::string paramName = call.paramName;
    recordUnique(
        EventTypeForCount::dailyUnique, std::move(call),
        [paramName = std::move(paramName)] { VXUniqueEventRules::recordDaily(paramName); });
  });
}

void Vexora::vx_PermanentUniqueEvent(const std::string& hostName, const std::string& hostParamName,
                                     const std::string& hostParamValue) {
  vexora::platform::contained("Vexora::vx_PermanentUniqueEvent", [&] {
    UniqueCall call = uniqueCall(hostName, hostParamName, hostParamValue);
    if (!VXUniqueEventRules::admitPermanent(call.name)) return;
    std::string name = call.name;
    recordUnique(EventTypeForCount::permanentUnique, std::move(call),
                 [name = std::move(name)] { VXUniqueEventRules::recordPermanent(name); });
  });
}

void Vexora::vx_CustomUniqueEvent(const std::string& hostName, const std::string& hostParamName,
                                  const std::string& hostParamValue, std::int64_t interval) {
  vexora::platform::contained("Vexora::vx_CustomUniqueEvent", [&] {
    UniqueCall call = uniqueCall(hostName, hostParamName, hostParamValue);
    if (!VXUniqueEventRules::admitCustom(interval)) return;
    recordUnique(EventTypeForCount::customUnique, std::move(call),
                 [interval] { VXUniqueEventRules::recordCustom(interval); });
  });
}

void Vexora::vx_RevenueEvent(std::int64_t amount) {
  vexora::platform::contained("Vexora::vx_RevenueEvent", [&] {
    recordParams(EventTypeForCount::revenue, "_revenue",
                 [amount] { return json::array({pair("amount", amount)}); });
  });
}

void Vexora::vx_Age(std::int64_t age) {
  vexora::platform::contained("Vexora::vx_Age", [&] {
    recordParams(EventTypeForCount::age, "_age",
                 [age] { return profilePairs("_age", std::to_string(age)); });
  });
}

void Vexora::vx_Age(const std::string& hostBirthDate) {
  vexora::platform::contained("Vexora::vx_Age", [&] {
    recordInBackground(
        EventTypeForCount::age,
        [birthDate = hostText(hostBirthDate, "a birth date")](const std::string& count) {
          // Calendar year ("yyyy"): the week-based year is off by one around New Year. Parsed in
          // the device's locale, calendar and zone: a Thai 1990 is 1447 CE, and still gives an age.
          auto born = vexora::platform::DateFormatter("dd/MM/yyyy").date(birthDate);
          // The count is spent all the same: no record carries it.
          if (!born) return;
          const std::int64_t age = vexora::Date(*born).age();
          VXOfflineStorage::vx_SaveEvent(
              eventRecord("_age", profilePairs("_age", std::to_string(age)), count));
        });
  });
}

void Vexora::vx_Gender(vx_GenderType gender) {
  vexora::platform::contained("Vexora::vx_Gender", [&] {
    recordParams(EventTypeForCount::gender, "_gender",
                 [gender] { return profilePairs("_gender", genderType(gender)); });
  });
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
