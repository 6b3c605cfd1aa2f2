#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "storage/VXOfflineStorage.hpp"

namespace vexora::bench {

// An event made durable as each event call makes it: one counter request whose callback stores
// `record` under the count it was given.
inline void countAndSaveEvent(nlohmann::json& record) {
  VXOfflineStorage::getEventCountFor(EventTypeForCount::counting, [&](const std::string& count) {
    record["countEvent"] = count;
    VXOfflineStorage::vx_SaveEvent(record);
  });
}

}  // namespace vexora::bench
