/*
 * Turns the kernel's machine field into two cached values: a readable model name and a bare
 * identifier. The name path runs nameOfMachineField, then mapToDevice, which looks the text up in
 * kModels and, for a simulator machine, in the simulator variable. The identifier path prefers the
 * simulator variable and otherwise takes the field only when every byte is ASCII, trimmed of
 * control characters. Each public accessor computes its value once and keeps it in a static string
 * that is never freed.
 */
#include "context/UIDevice.hpp"

#include <iterator>

#include "platform/Environment.hpp"

namespace vexora {

namespace {

// Read on two paths: mapToDevice uses it to name a simulated model, and computeModelIdentifier
// returns it in place of the machine field.
constexpr std::string_view kSimulatorVariable = "SIMULATOR_MODEL_IDENTIFIER";

struct ModelRow {
  std::string_view identifier;
  std::string_view name;
};

// One entry per identifier, rows in the order they are tested.
constexpr ModelRow kModels[] = {
    {"iPod5,1", "iPod Touch 5"},
    {"iPod7,1", "iPod Touch 6"},
    {"iPhone3,1", "iPhone 4"},
    {"iPhone3,2", "iPhone 4"},
    {"iPhone3,3", "iPhone 4"},
    {"iPhone4,1", "iPhone 4s"},
    {"iPhone5,1", "iPhone 5"},
    {"iPhone5,2", "iPhone 5"},
    {"iPhone5,3", "iPhone 5c"},
    {"iPhone5,4", "iPhone 5c"},
    {"iPhone6,1", "iPhone 5s"},
    {"iPhone6,2", "iPhone 5s"},
    {"iPhone7,2", "iPhone 6"},
    {"iPhone7,1", "iPhone 6 Plus"},
    {"iPhone8,1", "iPhone 6s"},
    {"iPhone8,2", "iPhone 6s Plus"},
    {"iPhone9,1", "iPhone 7"},
    {"iPhone9,3", "iPhone 7"},
    {"iPhone9,2", "iPhone 7 Plus"},
    {"iPhone9,4", "iPhone 7 Plus"},
    {"iPhone8,4", "iPhone SE"},
    {"iPhone10,1", "iPhone 8"},
    {"iPhone10,4", "iPhone 8"},
    {"iPhone10,2", "iPhone 8 Plus"},
    {"iPhone10,5", "iPhone 8 Plus"},
    {"iPhone10,3", "iPhone X"},
    {"iPhone10,6", "iPhone X"},
    {"iPhone11,2", "iPhone XS"},
    {"iPhone11,4", "iPhone XS Max"},
    {"iPhone11,6", "iPhone XS Max"},
    {"iPhone11,8", "iPhone XR"},
    {"iPad2,1", "iPad 2"},
    {"iPad2,2", "iPad 2"},
    {"iPad2,3", "iPad 2"},
    {"iPad2,4", "iPad 2"},
    {"iPad3,1", "iPad 3"},
    {"iPad3,2", "iPad 3"},
    {"iPad3,3", "iPad 3"},
    {"iPad3,4", "iPad 4"},
    {"iPad3,5", "iPad 4"},
    {"iPad3,6", "iPad 4"},
    {"iPad4,1", "iPad Air"},
    {"iPad4,2", "iPad Air"},
    {"iPad4,3", "iPad Air"},
    {"iPad5,3", "iPad Air 2"},
    {"iPad5,4", "iPad Air 2"},
    {"iPad6,11", "iPad 5"},
    {"iPad6,12", "iPad 5"},
    {"iPad7,5", "iPad 6"},
    {"iPad7,6", "iPad 6"},
    {"iPad2,5", "iPad Mini"},
    {"iPad2,6", "iPad Mini"},
    {"iPad2,7", "iPad Mini"},
    {"iPad4,4", "iPad Mini 2"},
    {"iPad4,5", "iPad Mini 2"},
    {"iPad4,6", "iPad Mini 2"},
    {"iPad4,7", "iPad Mini 3"},
    {"iPad4,8", "iPad Mini 3"},
    {"iPad4,9", "iPad Mini 3"},
    {"iPad5,1", "iPad Mini 4"},
    {"iPad5,2", "iPad Mini 4"},
    {"iPad6,3", "iPad Pro (9.7-inch)"},
    {"iPad6,4", "iPad Pro (9.7-inch)"},
    {"iPad6,7", "iPad Pro (12.9-inch)"},
    {"iPad6,8", "iPad Pro (12.9-inch)"},
    {"iPad7,1", "iPad Pro (12.9-inch) (2nd generation)"},
    {"iPad7,2", "iPad Pro (12.9-inch) (2nd generation)"},
    {"iPad7,3", "iPad Pro (10.5-inch)"},
    {"iPad7,4", "iPad Pro (10.5-inch)"},
    {"iPad8,1", "iPad Pro (11-inch)"},
    {"iPad8,2", "iPad Pro (11-inch)"},
    {"iPad8,3", "iPad Pro (11-inch)"},
    {"iPad8,4", "iPad Pro (11-inch)"},
    {"iPad8,5", "iPad Pro (12.9-inch) (3rd generation)"},
    {"iPad8,6", "iPad Pro (12.9-inch) (3rd generation)"},
    {"iPad8,7", "iPad Pro (12.9-inch) (3rd generation)"},
    {"iPad8,8", "iPad Pro (12.9-inch) (3rd generation)"},
    {"AppleTV5,3", "Apple TV"},
    {"AppleTV6,2", "Apple TV 4K"},
    {"AudioAccessory1,1", "HomePod"},
};
// Ties the table to its expected size, so adding or removing a row without updating this count
// fails to compile.
static_assert(std::size(kModels) == 80);

// Only these two machine names take the simulator path; any other identifier is looked up
// directly.
bool isSimulatorMachine(std::string_view identifier) {
  return identifier == "i386" || identifier == "x86_64";
}

// The named rows only: unknown identifiers come back unchanged.
std::string namedModel(std::string_view identifier) {
  // Linear scan where the first matching row wins; each identifier appears once, so row order
  // never changes the result.
  for (const auto& row : kModels) {
    if (row.identifier == identifier) return std::string(row.name);
  }
  // For example, "iPad11,3" has no row here and comes back as "iPad11,3".
  return std::string(identifier);
}

// Covers codes 0 to 31 and 127, so the trims below also remove zero padding.
bool isControl(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code < 32 || code == 127;
}

}  // namespace

std::string UIDevice::mapToDevice(std::string_view identifier) {
  // For example, "x86_64" with the variable unset gives "Simulator iOS".
  if (!isSimulatorMachine(identifier)) return namedModel(identifier);
  // The simulated model is looked up without the simulator row again, so a variable that itself
  // names a simulator machine ends as "Simulator x86_64" instead of recursing.
  const auto simulated = platform::Environment::process().value(kSimulatorVariable);
  return "Simulator " + namedModel(simulated.value_or("iOS"));
}

std::string UIDevice::nameOfMachineField(const platform::Uname::Field& field) {
  std::string name;
  for (const char c : field) {
    const auto code = static_cast<unsigned char>(c);
    // Zero bytes are skipped wherever they occur, not only as trailing padding, so "ab\0c" becomes
    // "abc".
    if (code == 0) continue;
    if (code < 0x80) {
      name.push_back(c);
    } else {
      // The character of that code (U+0080 to U+00FF), written as UTF-8 so the record stays valid
      // JSON.
      name.push_back(static_cast<char>(0xC0 | (code >> 6)));
      name.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return name;
}

std::string UIDevice::identifierOfMachineField(const platform::Uname::Field& field) {
  for (const char c : field) {
    // A single non-ASCII byte rejects the whole field, unlike the name path, which converts such
    // bytes.
    if (static_cast<unsigned char>(c) > 127) return "";
  }
  // The view spans the whole field, so interior zero bytes stay; only the control characters at
  // the two ends are trimmed.
  std::string_view text(field.data(), field.size());
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && isControl(text[first])) ++first;
  while (last > first && isControl(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

std::string UIDevice::computeModelName() {
  return mapToDevice(nameOfMachineField(platform::Uname::system().machine()));
}

std::string UIDevice::computeModelIdentifier() {
  // The variable wins on any machine and is returned exactly as set, without the ASCII check or
  // trimming.
  if (auto simulated = platform::Environment::process().value(kSimulatorVariable))
    return *simulated;
  return identifierOfMachineField(platform::Uname::system().machine());
}

const std::string& UIDevice::vx_modelName() {
  // The string is heap-allocated and never deleted, so the returned reference stays valid even
  // during static destruction. Initialisation of a function-local static runs once, even under
  // concurrent first calls.
  static const auto* const name = new std::string(computeModelName());
  return *name;
}

const std::string& UIDevice::modelIdentifier() {
  static const auto* const identifier = new std::string(computeModelIdentifier());
  return *identifier;
}

}  // namespace vexora
