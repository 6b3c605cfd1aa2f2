#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Clock.hpp"
#include "platform/StoreError.hpp"

namespace vexora::platform {

// One stored record as a snapshot read passes it: the attributes asked for, by their position in
// the request. Views are valid only during the call that received the row.
class StoreRow {
 public:
  virtual ~StoreRow() = default;
  virtual std::int64_t primaryKey() const = 0;
  // A text attribute; nullopt when absent or stored as another kind.
  virtual std::optional<std::string_view> text(std::size_t column) const = 0;
  virtual std::optional<WallTime> date(std::size_t column) const = 0;
  // A transformable attribute in its archived form (compact JSON text), unparsed.
  virtual std::optional<std::string_view> archived(std::size_t column) const = 0;
};

// A read of the store file as it stood when the snapshot's first read began, on a connection of
// its own: it takes no lock of the context, and saves made meanwhile go on and are not seen.
// Used by one thread at a time.
class StoreSnapshot {
 public:
  using RowHandler = std::function<void(const StoreRow&)>;

  virtual ~StoreSnapshot() = default;
  // Passes every record of the entity, in insertion order, to `row`. On failure, rows may already
  // have been passed.
  virtual std::optional<StoreError> read(std::string_view entityName,
                                         const std::vector<std::string_view>& attributes,
                                         const RowHandler& row) = 0;
};

}  // namespace vexora::platform
