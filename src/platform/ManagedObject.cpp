#include "platform/ManagedObject.hpp"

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
      values_(std::move(values)) {}

ManagedObjectID ManagedObject::objectID() const {
  return ManagedObjectID{entity_->name, primaryKey_.load(std::memory_order_acquire)};
}

namespace {

bool accepts(const AttributeDescription& attribute, const AttributeValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return true;
  switch (attribute.type) {
    case AttributeType::text: return std::holds_alternative<std::string>(value);
    case AttributeType::date: return std::holds_alternative<WallTime>(value);
    case AttributeType::transformable: return std::holds_alternative<nlohmann::json>(value);
  }
  return false;
}

}  // namespace

template <class T>
std::optional<T> ManagedObject::typedValue(std::string_view key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  if (const auto* v = std::get_if<T>(&it->second)) return *v;
  return std::nullopt;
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
  if (!attribute || !accepts(*attribute, value)) return false;
  auto apply = [&] {
    if (std::holds_alternative<std::monostate>(value)) {
      if (const auto it = values_.find(key); it != values_.end()) values_.erase(it);
    } else {
      values_.insert_or_assign(std::string(key), std::move(value));
    }
  };
  if (auto context = context_.lock()) {
    context->performAndWait([&] {
      apply();
      context->objectDidChange(shared_from_this());
    });
  } else {
    apply();
  }
  return true;
}

}  // namespace vexora::platform
