#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/FetchRequest.hpp"
#include "platform/ManagedObject.hpp"

namespace vexora {

// A record of the entity EventCount: the counter record: counter key to the decimal text of the
// next count. Every attribute may be absent. Contexts make the entity's records of this class; it
// holds no state of its own.
class EventCount final : public platform::ManagedObject {
 public:
  static constexpr std::string_view entityName = "EventCount";

  // Only hands its arguments to the base; contexts call it.
  EventCount(std::shared_ptr<const platform::ManagedObjectModel> model,
             const platform::EntityDescription& entity,
             std::weak_ptr<platform::ManagedObjectContext> context, std::int64_t primaryKey,
             Values values);

  // Every record of the entity.
  static platform::FetchRequest fetchRequest();

  VEXORA_MANAGED_PROPERTY(nlohmann::json, eventCount)
};

}  // namespace vexora
