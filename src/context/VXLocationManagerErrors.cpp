/*
 * Maps raw error codes back to their cases, the inverse of rawValue: only codes 0, 1 and 2 have a
 * case.
 */
#include "context/VXLocationManagerErrors.hpp"

namespace vexora {

std::optional<VXLocationManagerErrors> makeVXLocationManagerErrors(long rawValue) {
  switch (rawValue) {
    case 0:
      return VXLocationManagerErrors::AuthorizationDenied;
    case 1:
      return VXLocationManagerErrors::AuthorizationNotDetermined;
    case 2:
      return VXLocationManagerErrors::InvalidLocation;
    default:
      return std::nullopt;
  }
}

}  // namespace vexora
