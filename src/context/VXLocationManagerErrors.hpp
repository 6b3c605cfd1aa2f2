#pragma once
#include <optional>

namespace vexora {

// Why location capture ended without a fix; the raw value is the error code.
enum class VXLocationManagerErrors : long {
  AuthorizationDenied = 0,
  AuthorizationNotDetermined = 1,
  InvalidLocation = 2,
};

// The case of a raw value; nullopt for any other value.
std::optional<VXLocationManagerErrors> makeVXLocationManagerErrors(long rawValue);

constexpr long rawValue(VXLocationManagerErrors error) { return static_cast<long>(error); }

}  // namespace vexora
