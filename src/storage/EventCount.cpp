/*
 * Registers EventCount under its entity name when static objects are initialized, so contexts
 * build counter records as this class, and gives an unfiltered fetch request of the entity.
 */
#include "storage/EventCount.hpp"

namespace vexora {

namespace {

const bool registered =
    platform::ManagedObject::registerClass<EventCount>(std::string(EventCount::entityName));

}  // namespace

EventCount::EventCount(std::shared_ptr<const platform::ManagedObjectModel> model,
                       const platform::EntityDescription& entity,
                       std::weak_ptr<platform::ManagedObjectContext> context,
                       std::int64_t primaryKey, Values values)
    : ManagedObject(std::move(model), entity, std::move(context), primaryKey, std::move(values)) {
  // Reads the flag only so that the registration's variable counts as used.
  static_cast<void>(registered);
}

platform::FetchRequest EventCount::fetchRequest() {
  return platform::FetchRequest(std::string(entityName));
}

}  // namespace vexora
