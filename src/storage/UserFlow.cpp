/*
 * Registers UserFlow under its entity name when static objects are initialized, so contexts build
 * screen-flow records as this class; the constructor only forwards to the base, and fetchRequest
 * names the entity alone.
 */
#include "storage/UserFlow.hpp"

namespace vexora {

namespace {

const bool registered =
    platform::ManagedObject::registerClass<UserFlow>(std::string(UserFlow::entityName));

}  // namespace

UserFlow::UserFlow(std::shared_ptr<const platform::ManagedObjectModel> model,
                   const platform::EntityDescription& entity,
                   std::weak_ptr<platform::ManagedObjectContext> context, std::int64_t primaryKey,
                   Values values)
    : ManagedObject(std::move(model), entity, std::move(context), primaryKey, std::move(values)) {
  static_cast<void>(registered);
}

platform::FetchRequest UserFlow::fetchRequest() {
  return platform::FetchRequest(std::string(entityName));
}

}  // namespace vexora
