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

AttributeValue ManagedObject::value(std::string_view key) const {
  const auto it = values_.find(key);
  return it == values_.end() ? AttributeValue{} : it->second;
}

std::optional<std::string> ManagedObject::textValue(std::string_view key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
  return std::nullopt;
}

std::optional<WallTime> ManagedObject::dateValue(std::string_view key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  if (const auto* d = std::get_if<WallTime>(&it->second)) return *d;
  return std::nullopt;
}

std::optional<nlohmann::json> ManagedObject::transformableValue(std::string_view key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  if (const auto* j = std::get_if<nlohmann::json>(&it->second)) return *j;
  return std::nullopt;
}

bool ManagedObject::accepts(const AttributeDescription& attribute, const AttributeValue& value) const {
  switch (attribute.type) {
    case AttributeType::text:
      return std::holds_alternative<std::monostate>(value) || std::holds_alternative<std::string>(value);
    case AttributeType::date:
      return std::holds_alternative<std::monostate>(value) || std::holds_alternative<WallTime>(value);
    case AttributeType::transformable:
      return std::holds_alternative<std::monostate>(value) ||
             std::holds_alternative<nlohmann::json>(value);
  }
  return false;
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

bool ManagedObject::flag(const bool ManagedObject::*member) const {
  if (auto context = context_.lock()) {
    bool value = false;
    context->performAndWait([&] { value = this->*member; });
    return value;
  }
  return this->*member;
}

bool ManagedObject::hasChanges() const { return flag(&ManagedObject::changed_); }

bool ManagedObject::isDeleted() const { return flag(&ManagedObject::deleted_); }

}  // namespace vexora::platform
