#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/FetchRequest.hpp"
#include "platform/ManagedObject.hpp"

namespace vexora {

// A record of the entity VXSessions: one finished foreground session. Every attribute may be
// absent. Contexts make the entity's records of this class; it holds no state of its own.
class VXSessions final : public platform::ManagedObject {
 public:
  static constexpr std::string_view entityName = "VXSessions";

  // Only hands its arguments to the base; contexts call it.
  VXSessions(std::shared_ptr<const platform::ManagedObjectModel> model,
             const platform::EntityDescription& entity,
             std::weak_ptr<platform::ManagedObjectContext> context, std::int64_t primaryKey,
             Values values);

  // Every record of the entity.
  static platform::FetchRequest fetchRequest();

  VEXORA_MANAGED_PROPERTY(platform::WallTime, start_date)
  VEXORA_MANAGED_PROPERTY(platform::WallTime, end_date)
  VEXORA_MANAGED_PROPERTY(std::string, id)
};

}  // namespace vexora
