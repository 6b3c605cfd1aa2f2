#include "platform/Platform.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/linux/LinuxFileManager.hpp"
#include "platform/linux/SqliteUserDefaults.hpp"

namespace vexora::platform {

namespace {

// Opened on first use, in the process's own home (never a test's fake file manager), and never
// closed: a background thread may still write a setting while the process exits.
UserDefaults& defaultUserDefaults() {
  static auto* defaults = new SqliteUserDefaults(LinuxFileManager::process().applicationHome() /
                                                 "Preferences" / "defaults.sqlite");
  return *defaults;
}

}  // namespace

UserDefaults& Platform::userDefaults() {
  return pick(&Overrides::userDefaults, &defaultUserDefaults);
}

UserDefaults& UserDefaults::standard() { return Platform::userDefaults(); }

}  // namespace vexora::platform
