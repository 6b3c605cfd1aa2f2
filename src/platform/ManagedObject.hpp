#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/AttributeDescription.hpp"
#include "platform/AttributeValue.hpp"
#include "platform/EntityDescription.hpp"
#include "platform/ManagedObjectID.hpp"

namespace vexora::platform {

class ManagedObjectContext;
class ManagedObjectModel;

// A generic record of one entity, read and written by attribute name. Made only by a context
// (insert or fetch). Changes go through the context's lock and stay pending until it saves.
// Reads take no lock: an object that nobody changes may be read from any thread.
// An entity's class derives from it, declares its attributes with VEXORA_MANAGED_PROPERTY and
// registers under the model's class name; a context then makes that entity's records of it.
class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
 public:
  // One slot per attribute of the entity, in the entity's order; monostate where absent. Slots
  // rather than a map by name: a record is made and read on every event's path.
  using Values = std::vector<AttributeValue>;
  using Factory = std::function<std::shared_ptr<ManagedObject>(
      std::shared_ptr<const ManagedObjectModel>, const EntityDescription&,
      std::weak_ptr<ManagedObjectContext>, std::int64_t, Values)>;

  ManagedObject(std::shared_ptr<const ManagedObjectModel> model, const EntityDescription& entity,
                std::weak_ptr<ManagedObjectContext> context, std::int64_t primaryKey,
                Values values);
  virtual ~ManagedObject() = default;
  ManagedObject(const ManagedObject&) = delete;
  ManagedObject& operator=(const ManagedObject&) = delete;

  // Makes `className`'s records with `factory` from now on. Returns true, so that a class can
  // register from a static initialiser.
  static bool registerClass(std::string className, Factory factory);
  template <class T>
  static bool registerClass(std::string className) {
    return registerClass(std::move(className),
                         [](auto model, const EntityDescription& entity, auto context,
                            std::int64_t primaryKey, Values values) {
                           return std::make_shared<T>(std::move(model), entity, std::move(context),
                                                      primaryKey, std::move(values));
                         });
  }
  // A record of the entity, of its registered class or else generic.
  static std::shared_ptr<ManagedObject> make(std::shared_ptr<const ManagedObjectModel> model,
                                             const EntityDescription& entity,
                                             std::weak_ptr<ManagedObjectContext> context,
                                             std::int64_t primaryKey, Values values);

  const EntityDescription& entity() const { return *entity_; }
  // Temporary until the record is saved.
  ManagedObjectID objectID() const;

  // Typed reads: nullopt when absent or of another type.
  std::optional<std::string> textValue(std::string_view key) const;
  std::optional<WallTime> dateValue(std::string_view key) const;
  std::optional<nlohmann::json> transformableValue(std::string_view key) const;
  // Every attribute's slot, in the entity's order.
  const Values& values() const { return values_; }

  // Sets (monostate: clears) an attribute. False, changing nothing, when the entity has no such
  // attribute or the value's kind is not the attribute's type.
  bool setValue(std::string_view key, AttributeValue value);

  // The same through a typed attribute.
  template <class T>
  std::optional<T> value(Attribute<T> attribute) const {
    return typedValue<T>(attribute.name);
  }
  template <class T>
  bool setValue(Attribute<T> attribute, std::optional<std::type_identity_t<T>> value) {
    return setValue(attribute.name, value ? AttributeValue(std::in_place_type<T>, std::move(*value))
                                          : AttributeValue());
  }

 private:
  friend class ManagedObjectContext;

  // The slot of the attribute of that name, or null.
  const AttributeValue* slot(std::string_view key) const;

  template <class T>
  std::optional<T> typedValue(std::string_view key) const {
    if (const AttributeValue* value = slot(key)) {
      if (const auto* v = std::get_if<T>(value)) return *v;
    }
    return std::nullopt;
  }

  std::shared_ptr<const ManagedObjectModel> model_;  // keeps entity_ alive
  const EntityDescription* entity_;
  std::weak_ptr<ManagedObjectContext> context_;
  std::atomic<std::int64_t> primaryKey_;
  Values values_;
  // The fields below change only under the context's lock.
  bool changed_ = false;
  bool deleted_ = false;
};

}  // namespace vexora::platform

// Declares, in an entity class, one optional property of type `Type` for the attribute `name`:
// the descriptor nameAttribute, the read name() and the write set_name().
#define VEXORA_MANAGED_PROPERTY(Type, name)                                    \
  static constexpr ::vexora::platform::Attribute<Type> name##Attribute{#name}; \
  std::optional<Type> name() const { return value(name##Attribute); }          \
  void set_##name(std::optional<Type> newValue) { setValue(name##Attribute, std::move(newValue)); }
