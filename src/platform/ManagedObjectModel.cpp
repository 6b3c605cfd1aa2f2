/*
 * Parses a JSON model resource into a list of entity descriptions, each with a name, an optional
 * class name and typed attributes. load() rejects the whole model at the first problem, setting
 * the error text and returning null. The problems are input that is not an object, a missing
 * entity list, a name that is not a plain identifier, an unknown attribute type, or a repeated
 * name, where names are compared in folded form. Afterwards entity() finds an entity by a linear
 * scan that compares names exactly.
 */
#include "platform/ManagedObjectModel.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include <nlohmann/json.hpp>

namespace vexora::platform {

namespace {

using json = nlohmann::json;

// Names end up in SQL as identifiers: letters, digits and underscores, starting with a letter,
// and never the engine's own "sqlite_" prefix.
bool isIdentifier(std::string_view s) {
  // Names longer than 128 characters or not starting with a letter fail, e.g. "_id" and "2nd" are
  // refused while "item_2" passes.
  if (s.empty() || s.size() > 128 || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  // The prefix is checked on the folded form of the name, the same form used for the duplicate
  // checks.
  if (EntityDescription::foldedName(s).starts_with("sqlite_")) return false;
  return std::all_of(s.begin(), s.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0 || c == '_'; });
}

bool typeNamed(const json& j, AttributeType& type) {
  // Only the three type words are known, matched exactly; anything else, a non-string included,
  // fails.
  if (!j.is_string()) return false;
  const auto& t = j.get_ref<const std::string&>();
  if (t == "text")
    type = AttributeType::text;
  else if (t == "date")
    type = AttributeType::date;
  else if (t == "transformable")
    type = AttributeType::transformable;
  else
    return false;
  return true;
}

bool readEntity(const json& j, EntityDescription& entity, std::string& error) {
  if (!j.is_object() || !j.contains("name") || !j["name"].is_string()) {
    error = "an entity without a name";
    return false;
  }
  entity.name = j["name"].get<std::string>();
  if (!isIdentifier(entity.name)) {
    error = "entity name \"" + entity.name + "\" is not a plain identifier";
    return false;
  }
  // A class, when given, must be a string; without one, className stays empty and make() gives the
  // entity's records the generic class.
  if (j.contains("class") && !j["class"].is_string()) {
    error = "entity " + entity.name + ": class is not a text";
    return false;
  }
  if (j.contains("class")) entity.className = j["class"].get<std::string>();
  // A missing attributes key counts as an empty list, so an entity may have no attributes.
  const json& attributes = j.contains("attributes") ? j["attributes"] : json::array();
  if (!attributes.is_array()) {
    error = "entity " + entity.name + ": attributes is not a list";
    return false;
  }
  // Repeats are checked within this entity only; two entities may each have an attribute of the
  // same name.
  std::set<std::string> seen;
  for (const json& a : attributes) {
    AttributeDescription attribute;
    if (!a.is_object() || !a.contains("name") || !a["name"].is_string() ||
        !isIdentifier(a["name"].get_ref<const std::string&>())) {
      error = "entity " + entity.name + ": an attribute without a plain identifier as name";
      return false;
    }
    attribute.name = a["name"].get<std::string>();
    if (!a.contains("type") || !typeNamed(a["type"], attribute.type)) {
      error = "attribute " + entity.name + "." + attribute.name + ": unknown type";
      return false;
    }
    // Column names compare without case in the store.
    if (!seen.insert(EntityDescription::foldedName(attribute.name)).second) {
      error = "attribute " + entity.name + "." + attribute.name + " is named twice";
      return false;
    }
    // Attributes are kept in file order, which is the slot order every object of the entity uses
    // for its values.
    entity.attributes.push_back(std::move(attribute));
  }
  return true;
}

}  // namespace

std::shared_ptr<const ManagedObjectModel> ManagedObjectModel::load(std::string_view resource,
                                                                   std::string& error) {
  // Parsing without exceptions turns malformed text into a discarded value rather than a throw.
  const json j = json::parse(resource, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) {
    error = "the model resource is not a JSON object";
    return nullptr;
  }
  if (!j.contains("entities") || !j["entities"].is_array()) {
    error = "the model resource has no list of entities";
    return nullptr;
  }
  // The model is filled in place and returned only once every entity has passed; any failure
  // returns null and drops the partial model.
  std::shared_ptr<ManagedObjectModel> model(new ManagedObjectModel);
  std::set<std::string> seen;
  for (const json& e : j["entities"]) {
    EntityDescription entity;
    if (!readEntity(e, entity, error)) return nullptr;
    // Entity names are compared in folded form, so two names differing only in that form count as
    // the same name.
    if (!seen.insert(EntityDescription::foldedName(entity.name)).second) {
      error = "entity " + entity.name + " is named twice";
      return nullptr;
    }
    model->entities_.push_back(std::move(entity));
  }
  return model;
}

const EntityDescription* ManagedObjectModel::entity(std::string_view entityName) const {
  for (const auto& e : entities_) {
    // The comparison is exact, unlike the folded one load() uses for repeats, so a name that
    // differs in any character, case included, finds nothing.
    if (e.name == entityName) return &e;
  }
  return nullptr;
}

}  // namespace vexora::platform
