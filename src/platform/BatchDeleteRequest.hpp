#pragma once
#include "platform/FetchRequest.hpp"

namespace vexora::platform {

// Removes, in the store file itself and without loading them, every stored record that a fetch
// request matches. Objects already loaded into a context are not refreshed.
struct BatchDeleteRequest {
  explicit BatchDeleteRequest(FetchRequest request) : fetchRequest(std::move(request)) {}

  FetchRequest fetchRequest;
};

}  // namespace vexora::platform
