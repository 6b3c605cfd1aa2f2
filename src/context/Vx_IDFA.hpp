#pragma once
#include <string>

namespace vexora {

// The advertising identifier and tracking state, asked of the platform anew at every read.
class Vx_IDFA {
 public:
  // True when the user does not allow advertising tracking.
  static bool limited();
  // The identifier as an upper-case UUID text; "" when limited.
  static std::string identifier();
  // "1" when tracking is allowed, "0" when limited.
  static std::string opt_out();
};

}  // namespace vexora
