#include "platform/EntityDescription.hpp"

namespace vexora::platform {

const AttributeDescription* EntityDescription::attribute(std::string_view attributeName) const {
  for (const auto& a : attributes) {
    if (a.name == attributeName) return &a;
  }
  return nullptr;
}

}  // namespace vexora::platform
