/*
 * Looks up an entity's attributes by name and folds names to lower case.
 */
#include "platform/EntityDescription.hpp"

#include <algorithm>
#include <cctype>

namespace vexora::platform {

const AttributeDescription* EntityDescription::attribute(std::string_view attributeName) const {
  for (const auto& a : attributes) {
    // Exact, case-sensitive match; when names repeat, the first one wins.
    if (a.name == attributeName) return &a;
  }
  return nullptr;
}

std::string EntityDescription::foldedName(std::string_view name) {
  std::string out(name);
  // The unsigned char cast keeps bytes above 0x7F out of std::tolower's undefined negative range.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace vexora::platform
