#pragma once
#include <array>
#include <string_view>

namespace vexora {

// The kinds of event that each keep a running count.
enum class EventTypeForCount {
  simple,
  counting,
  computing,
  dailyUnique,
  permanentUnique,
  customUnique,
  revenue,
  age,
  gender,
};

// Every kind, in order.
inline constexpr std::array<EventTypeForCount, 9> kAllEventTypesForCount = {
    EventTypeForCount::simple,          EventTypeForCount::counting,
    EventTypeForCount::computing,       EventTypeForCount::dailyUnique,
    EventTypeForCount::permanentUnique, EventTypeForCount::customUnique,
    EventTypeForCount::revenue,         EventTypeForCount::age,
    EventTypeForCount::gender,
};

// The kind's key in the counter record: its case name.
constexpr std::string_view counterKey(EventTypeForCount kind) {
  switch (kind) {
    case EventTypeForCount::simple:
      return "simple";
    case EventTypeForCount::counting:
      return "counting";
    case EventTypeForCount::computing:
      return "computing";
    case EventTypeForCount::dailyUnique:
      return "dailyUnique";
    case EventTypeForCount::permanentUnique:
      return "permanentUnique";
    case EventTypeForCount::customUnique:
      return "customUnique";
    case EventTypeForCount::revenue:
      return "revenue";
    case EventTypeForCount::age:
      return "age";
    case EventTypeForCount::gender:
      return "gender";
  }
  return "";
}

}  // namespace vexora
