#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/AttributeValue.hpp"
#include "platform/EntityDescription.hpp"
#include "platform/ManagedObjectID.hpp"

namespace vexora::platform {

class ManagedObjectContext;
class ManagedObjectModel;

// A generic record of one entity, read and written by attribute name. Made only by a context
// (insert or fetch). Changes go through the context's lock and stay pending until it saves.
// Reads take no lock: an object that nobody changes may be read from any thread.
class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
 public:
  using Values = std::map<std::string, AttributeValue, std::less<>>;

  ManagedObject(std::shared_ptr<const ManagedObjectModel> model, const EntityDescription& entity,
                std::weak_ptr<ManagedObjectContext> context, std::int64_t primaryKey, Values values);
  ManagedObject(const ManagedObject&) = delete;
  ManagedObject& operator=(const ManagedObject&) = delete;

  const EntityDescription& entity() const { return *entity_; }
  // Temporary until the record is saved.
  ManagedObjectID objectID() const;

  // Typed reads: nullopt when absent or of another type.
  std::optional<std::string> textValue(std::string_view key) const;
  std::optional<WallTime> dateValue(std::string_view key) const;
  std::optional<nlohmann::json> transformableValue(std::string_view key) const;
  // Every value present, by attribute name.
  const Values& values() const { return values_; }

  // Sets (monostate: clears) an attribute. False, changing nothing, when the entity has no such
  // attribute or the value's kind is not the attribute's type.
  bool setValue(std::string_view key, AttributeValue value);

 private:
  friend class ManagedObjectContext;

  template <class T>
  std::optional<T> typedValue(std::string_view key) const;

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
