#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vexora::collector {

// Unpredictable identifiers, drawn from the system's secure random source.
class CollectorRandom {
 public:
  // `length` characters of `alphabet`, unbiased; throws when the source fails.
  static std::string text(std::size_t length, std::string_view alphabet);
  // A new app key: a lower-case host label (a letter, then letters and digits).
  static std::string appKey();
  // A new user id: 32 hex digits.
  static std::string userId();
};

}  // namespace vexora::collector
