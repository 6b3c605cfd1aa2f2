#pragma once
#include <optional>
#include <type_traits>
#include <utility>

namespace vexora {

// Absent in, absent out; otherwise the computation's result. Chains of derived values use it so
// that one missing input leaves every value after it absent.
template <typename Input, typename Computation>
auto computeIfSome(const std::optional<Input>& optional, Computation&& computation)
    -> std::optional<std::invoke_result_t<Computation, const Input&>> {
  if (!optional) return std::nullopt;
  return std::forward<Computation>(computation)(*optional);
}

}  // namespace vexora
