/*
 * Builds records through a process-wide table of class factories and keeps each attribute's value
 * in a slot whose index is the attribute's position in the entity's list. make() looks up the
 * entity's class name in that table under its mutex and falls back to the generic class. Reads go
 * through slot(), which maps a name to that index, and take no lock. setValue() first checks the
 * value's kind. While the owning context is alive, it then writes and reports the change inside
 * that context's performAndWait, so the object joins the context's pending updates.
 */
#include "platform/ManagedObject.hpp"

#include <mutex>
#include <unordered_map>

#include "platform/ManagedObjectContext.hpp"

namespace vexora::platform {

ManagedObject::ManagedObject(std::shared_ptr<const ManagedObjectModel> model,
                             const EntityDescription& entity,
                             std::weak_ptr<ManagedObjectContext> context, std::int64_t primaryKey,
                             Values values)
    : model_(std::move(model)),
      entity_(&entity),
      context_(std::move(context)),
      primaryKey_(primaryKey),
      values_(std::move(values)) {
  // Pads or trims the values to one slot per attribute, so an index taken from an attribute's
  // position is always in range; an insert passes an empty list and gets all default slots.
  values_.resize(entity.attributes.size());
}

namespace {

struct ClassRegistry {
  std::mutex mutex;
  std::unordered_map<std::string, ManagedObject::Factory> factories;
};

ClassRegistry& classRegistry() {
  // Allocated once and never freed, so a registration from a static initialiser in any file finds
  // it ready, and it stays valid through static destruction.
  static auto* registry = new ClassRegistry;
  return *registry;
}

}  // namespace

bool ManagedObject::registerClass(std::string className, Factory factory) {
  auto& registry = classRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // A later registration under the same name replaces the earlier factory.
  registry.factories.insert_or_assign(std::move(className), std::move(factory));
  return true;
}

std::shared_ptr<ManagedObject> ManagedObject::make(std::shared_ptr<const ManagedObjectModel> model,
                                                   const EntityDescription& entity,
                                                   std::weak_ptr<ManagedObjectContext> context,
                                                   std::int64_t primaryKey, Values values) {
  const Factory* factory = nullptr;
  // An entity with no class name skips the table and always gets the generic class.
  if (!entity.className.empty()) {
    auto& registry = classRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto found = registry.factories.find(entity.className);
    // Factories are never removed, so the pointer outlives the lock.
    if (found != registry.factories.end()) factory = &found->second;
  }
  if (factory)
    return (*factory)(std::move(model), entity, std::move(context), primaryKey, std::move(values));
  return std::make_shared<ManagedObject>(std::move(model), entity, std::move(context), primaryKey,
                                         std::move(values));
}

ManagedObjectID ManagedObject::objectID() const {
  // The acquire load pairs with the release store in the context's save(), so a thread that reads
  // a saved key also sees what was written before it.
  return ManagedObjectID{entity_->name, primaryKey_.load(std::memory_order_acquire)};
}

namespace {

bool accepts(const AttributeDescription& attribute, const AttributeValue& value) {
  // Monostate fits every type, so any attribute can be cleared; any other value must hold the
  // alternative that matches the attribute's declared type.
  if (std::holds_alternative<std::monostate>(value)) return true;
  switch (attribute.type) {
    case AttributeType::text:
      return std::holds_alternative<std::string>(value);
    case AttributeType::date:
      return std::holds_alternative<WallTime>(value);
    case AttributeType::transformable:
      return std::holds_alternative<nlohmann::json>(value);
  }
  return false;
}

}  // namespace

const AttributeValue* ManagedObject::slot(std::string_view key) const {
  const AttributeDescription* attribute = entity_->attribute(key);
  // The index is the attribute's pointer offset in the entity's list, e.g. the third attribute
  // reads slot 2; this relies on the constructor's resize.
  return attribute ? &values_[static_cast<std::size_t>(attribute - entity_->attributes.data())]
                   : nullptr;
}

std::optional<std::string> ManagedObject::textValue(std::string_view key) const {
  return typedValue<std::string>(key);
}

std::optional<WallTime> ManagedObject::dateValue(std::string_view key) const {
  return typedValue<WallTime>(key);
}

std::optional<nlohmann::json> ManagedObject::transformableValue(std::string_view key) const {
  return typedValue<nlohmann::json>(key);
}

bool ManagedObject::setValue(std::string_view key, AttributeValue value) {
  const AttributeDescription* attribute = entity_->attribute(key);
  // A rejected value returns before any lock is taken and leaves the slot untouched.
  if (!attribute || !accepts(*attribute, value)) return false;
  AttributeValue& slot = values_[static_cast<std::size_t>(attribute - entity_->attributes.data())];
  auto apply = [&] { slot = std::move(value); };
  // With a live context the write and its recording happen together under the context's re-entrant
  // lock; once the context is gone the slot is simply overwritten and nothing is marked pending.
  if (auto context = context_.lock()) {
    context->performAndWait([&] {
      apply();
      // shared_from_this needs the object to be owned by a shared_ptr, which is how make() returns
      // it.
      context->objectDidChange(shared_from_this());
    });
  } else {
    apply();
  }
  return true;
}

}  // namespace vexora::platform
