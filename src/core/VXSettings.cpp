/*
 * Resolves the collector host and device-id password from the environment and falls back to the
 * built-in defaults. The static_asserts check those defaults at build time, which requires the
 * validators to be constexpr. Each value is read once, on the first call. The function-local
 * static makes that first initialisation thread-safe, and later changes to the environment are
 * ignored. The strings are allocated and never deleted, so the returned references stay valid
 * during static destruction.
 */
#include "core/VXSettings.hpp"

#include <optional>

#include "platform/Console.hpp"
#include "platform/Environment.hpp"
#include "platform/Platform.hpp"

namespace vexora {

using platform::Platform;

static_assert(VXSettings::isValidCollectorHost(VEXORA_DEFAULT_COLLECTOR_HOST),
              "VEXORA_DEFAULT_COLLECTOR_HOST must be a host with an optional port");
static_assert(VXSettings::isValidDeviceIdPassword(VEXORA_DEFAULT_DEVICE_ID_PASSWORD),
              "VEXORA_DEFAULT_DEVICE_ID_PASSWORD must be exactly one ASCII character");

std::string_view VXSettings::defaultCollectorHost() { return VEXORA_DEFAULT_COLLECTOR_HOST; }

std::string_view VXSettings::defaultDeviceIdPassword() { return VEXORA_DEFAULT_DEVICE_ID_PASSWORD; }

std::string VXSettings::collectorHostFrom(const std::optional<std::string>& value) {
  // An unset variable gives the default without a console line; only a set but invalid one is
  // reported.
  if (!value) return VEXORA_DEFAULT_COLLECTOR_HOST;
  if (isValidCollectorHost(*value)) return *value;
  Platform::console().printLine("vexora: VEXORA_COLLECTOR_HOST \"" + *value +
                                "\" is not a host with an optional port; using " +
                                VEXORA_DEFAULT_COLLECTOR_HOST);
  return VEXORA_DEFAULT_COLLECTOR_HOST;
}

std::string VXSettings::deviceIdPasswordFrom(const std::optional<std::string>& value) {
  if (!value) return VEXORA_DEFAULT_DEVICE_ID_PASSWORD;
  if (isValidDeviceIdPassword(*value)) return *value;
  // The value is a secret: the line says what is wrong, never what it was.
  Platform::console().printLine(
      "vexora: VEXORA_DEVICE_ID_PASSWORD must be exactly one ASCII character; using the built-in one");
  return VEXORA_DEFAULT_DEVICE_ID_PASSWORD;
}

const std::string& VXSettings::collectorHost() {
  static const std::string* const host =
      new std::string(collectorHostFrom(Platform::environment().value("VEXORA_COLLECTOR_HOST")));
  return *host;
}

const std::string& VXSettings::deviceIdPassword() {
  static const std::string* const password = new std::string(
      deviceIdPasswordFrom(Platform::environment().value("VEXORA_DEVICE_ID_PASSWORD")));
  return *password;
}

}  // namespace vexora
