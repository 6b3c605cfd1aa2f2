#pragma once
#include <string_view>
#include <utility>

namespace vexora::platform {

// Prints one console line for the exception being handled, naming `where`. Call only inside a
// catch handler; never throws.
void reportContained(std::string_view where) noexcept;

// Runs `work`; an exception it throws ends here, as one console line naming `where`. Wraps every
// call of the facade and every task of the library's queues and loops, so nothing thrown inside
// the library reaches the host's code or ends one of the library's threads.
template <class Work>
void contained(std::string_view where, Work&& work) noexcept {
  try {
    std::forward<Work>(work)();
  } catch (...) {
    reportContained(where);
  }
}

// The same for a call that gives a value: `fallback` when `work` throws.
template <class T, class Work>
T contained(std::string_view where, Work&& work, T fallback) noexcept {
  try {
    return std::forward<Work>(work)();
  } catch (...) {
    reportContained(where);
  }
  return fallback;
}

}  // namespace vexora::platform
