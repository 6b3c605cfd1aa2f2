#include "platform/Contained.hpp"

#include <exception>
#include <string>

#include "platform/Console.hpp"
#include "platform/Platform.hpp"

namespace vexora::platform {

void reportContained(std::string_view where) noexcept {
  try {
    std::string what = "an exception of unknown type";
    try {
      throw;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    Platform::console().printLine(std::string(where) + " stopped: " + what);
  } catch (...) {
    // Not even the line could be made (no memory left): the failure stays inside all the same.
  }
}

}  // namespace vexora::platform
