// A host whose data folder runs out of room and gets it back, played with the process's file-size
// limit (a write past it fails as on a full disk): a few writes while no file may grow, then many
// once files may grow to a bound again. Prints how many of each reached the file.
//   file_size_limit events <folder> <while full> <after> <bound bytes>   the object store
//   file_size_limit settings <folder> <while full> <after> <bound bytes> the settings file
// Output: "full_stored=<n>" and "after_stored=<n>"; the store's console lines go to stdout too.
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/linux/SqliteUserDefaults.hpp"
#include "storage/VXOfflineStorage.hpp"

namespace {

using nlohmann::json;
using vexora::EventTypeForCount;
using vexora::VXOfflineStorage;

// Files may grow to `bytes`; a write beyond fails with EFBIG rather than ending the process.
bool limitFiles(rlim_t bytes) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  limit.rlim_cur = bytes;
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

void recordEvent(const std::string& name) {
  json record = {{"name", name},
                 {"date", "2026-03-02"},
                 {"time", "09:30:00"},
                 {"duration", "0"},
                 {"params", json::array({{{"name", "item"}, {"value", "book"}}})}};
  VXOfflineStorage::getEventCountFor(EventTypeForCount::counting, [&](const std::string& count) {
    record["countEvent"] = count;
    VXOfflineStorage::vx_SaveEvent(record);
  });
}

std::string settingValue(const std::string& key) { return "value of " + key; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  const std::string mode = argv[1];
  const std::string folder = argv[2];
  const long whileFull = std::strtol(argv[3], nullptr, 10);
  const long after = std::strtol(argv[4], nullptr, 10);
  const auto bound = static_cast<rlim_t>(std::strtoll(argv[5], nullptr, 10));
  std::signal(SIGXFSZ, SIG_IGN);
  const auto name = [](const char* phase, long i) {
    return std::string(phase) + " " + std::to_string(i);
  };

  long fullStored = 0, afterStored = 0;
  if (mode == "events") {
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    recordEvent("opened");
    if (!limitFiles(1)) return 3;
    for (long i = 0; i < whileFull; ++i) recordEvent(name("full", i));
    if (!limitFiles(bound)) return 3;
    for (long i = 0; i < after; ++i) recordEvent(name("after", i));
    for (const auto& event : VXOfflineStorage::vx_FetchAllStoredEvents().first) {
      const std::string stored = event->textValue("vx_cName").value_or("");
      if (stored.rfind("full ", 0) == 0) ++fullStored;
      if (stored.rfind("after ", 0) == 0) ++afterStored;
    }
  } else if (mode == "settings") {
    const std::string file = folder + "/defaults.sqlite";
    vexora::platform::SqliteUserDefaults defaults(file);
    defaults.setValue("opened", "yes");
    if (!limitFiles(1)) return 3;
    for (long i = 0; i < whileFull; ++i)
      defaults.setValue(name("full", i), settingValue(name("full", i)));
    if (!limitFiles(bound)) return 3;
    for (long i = 0; i < after; ++i)
      defaults.setValue(name("after", i), settingValue(name("after", i)));
    // What a later launch reads back from the file.
    const vexora::platform::SqliteUserDefaults reread(file);
    for (long i = 0; i < whileFull; ++i)
      fullStored += reread.value(name("full", i)) == settingValue(name("full", i));
    for (long i = 0; i < after; ++i)
      afterStored += reread.value(name("after", i)) == settingValue(name("after", i));
  } else {
    return 2;
  }
  std::printf("full_stored=%ld\nafter_stored=%ld\n", fullStored, afterStored);
  return 0;
}
