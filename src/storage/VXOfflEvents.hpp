#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/FetchRequest.hpp"
#include "platform/ManagedObject.hpp"

namespace vexora {

// A record of the entity VXOfflEvents: one stored event, as an event call saved it. Every attribute
// may be absent. Contexts make the entity's records of this class; it holds no state of its own.
class VXOfflEvents final : public platform::ManagedObject {
 public:
  static constexpr std::string_view entityName = "VXOfflEvents";

  // Only hands its arguments to the base; contexts call it.
  VXOfflEvents(std::shared_ptr<const platform::ManagedObjectModel> model,
               const platform::EntityDescription& entity,
               std::weak_ptr<platform::ManagedObjectContext> context, std::int64_t primaryKey,
               Values values);

  // Every record of the entity.
  static platform::FetchRequest fetchRequest();

  VEXORA_MANAGED_PROPERTY(std::string, vx_cName)
  VEXORA_MANAGED_PROPERTY(std::string, vx_cDate)
  VEXORA_MANAGED_PROPERTY(std::string, vx_cTime)
  VEXORA_MANAGED_PROPERTY(std::string, vx_cDuration)
  VEXORA_MANAGED_PROPERTY(std::string, vx_count)
  VEXORA_MANAGED_PROPERTY(nlohmann::json, vx_cParam)
  VEXORA_MANAGED_PROPERTY(std::string, createdDate)
};

}  // namespace vexora
