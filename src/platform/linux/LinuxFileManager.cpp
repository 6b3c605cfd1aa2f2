/*
 * Places the application's files under one home folder chosen by XDG base-directory rules. homeFor
 * picks the data folder, then a folder name from the bundle identifier or the executable name.
 * process() computes that home once for the real process, and the instance methods work beneath
 * it: a Documents folder created on demand, and birth times from statx.
 */
#include "platform/linux/LinuxFileManager.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/Console.hpp"
#include "platform/Platform.hpp"
#include "platform/linux/LinuxBundle.hpp"

namespace vexora::platform {

namespace fs = std::filesystem;

namespace {

// HOME may be unset for daemons; the password database still knows the user's home.
fs::path userHomeFallback() {
  struct passwd pw {};
  struct passwd* found = nullptr;
  // Any failure, including an entry that doesn't fit in 4096 bytes or an empty home, gives ".", so
  // the data folder is then relative.
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
      *found->pw_dir) {
    return found->pw_dir;
  }
  return fs::path(".");
}

}  // namespace

LinuxFileManager::LinuxFileManager(fs::path home) : home_(std::move(home)) {}

// True only for exactly one non-empty component that can't climb out of or reach beyond its parent
// folder.
bool LinuxFileManager::isSafePathComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Worked example: with XDG_DATA_HOME unset, HOME=/home/u and identifier "org.x.app", the result is
// /home/u/.local/share/org.x.app. With identifier "a/b" and executable "tool", it becomes
// /home/u/.local/share/tool.
fs::path LinuxFileManager::homeFor(const char* xdgDataHome, const char* userHome,
                                   const std::optional<std::string>& bundleIdentifier,
                                   const std::string& executableName) {
  fs::path data;
  // The base directory rules ignore a relative XDG_DATA_HOME.
  if (xdgDataHome && *xdgDataHome == '/') {
    data = xdgDataHome;
  } else {
    const fs::path home = (userHome && *userHome) ? fs::path(userHome) : userHomeFallback();
    data = home / ".local" / "share";
  }
  std::string name;
  if (bundleIdentifier && isSafePathComponent(*bundleIdentifier)) {
    name = *bundleIdentifier;
  } else if (isSafePathComponent(executableName)) {
    name = executableName;
  } else {
    // Reached when both candidates fail, for example an empty executable name.
    name = "vexora-host";
  }
  return data / name;
}

LinuxFileManager& LinuxFileManager::process() {
  // The lambda runs on the first call only, so the warning prints once and the home stays fixed
  // for the process even if the environment changes later.
  static auto* manager = [] {
    const auto identifier = LinuxBundle::process().bundleIdentifier();
    if (identifier && !isSafePathComponent(*identifier)) {
      Platform::console().printLine("vexora: bundle identifier \"" + *identifier +
                                    "\" is not a plain folder name; using the executable name");
    }
    return new LinuxFileManager(homeFor(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"),
                                        identifier,
                                        LinuxBundle::executablePath().filename().string()));
  }();
  return *manager;
}

fs::path LinuxFileManager::applicationHome() const { return home_; }

std::vector<fs::path> LinuxFileManager::documentDirectories() const {
  const fs::path documents = home_ / "Documents";
  std::error_code ec;
  // Creates the home and Documents as needed. A folder that already exists is not an error.
  fs::create_directories(documents, ec);
  // The is_directory check catches a path that exists but isn't a folder without an error code,
  // hence the "not a folder" text.
  if (ec || !fs::is_directory(documents, ec)) {
    Platform::console().printLine("vexora: can't create " + documents.string() + ": " +
                                  (ec ? ec.message() : std::string("not a folder")));
    return {};
  }
  return {documents};
}

std::optional<WallTime> LinuxFileManager::creationDate(const fs::path& path) const {
  struct statx stx {};
  // Flags of 0 follow symlinks, so a link reports its target's birth time.
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &stx) != 0) return std::nullopt;
  // The call can succeed without a birth time when the filesystem doesn't record one, and only the
  // mask tells.
  if (!(stx.stx_mask & STATX_BTIME)) return std::nullopt;
  const auto since1970 = std::chrono::seconds(stx.stx_btime.tv_sec) +
                         std::chrono::nanoseconds(stx.stx_btime.tv_nsec);
  // duration_cast truncates the nanoseconds to WallTime's tick, counting from the Unix epoch as
  // statx reports it.
  return WallTime(std::chrono::duration_cast<WallTime::duration>(since1970));
}

namespace {
FileManager& defaultFileManager() { return LinuxFileManager::process(); }
}  // namespace

FileManager& Platform::fileManager() { return pick(&Overrides::fileManager, &defaultFileManager); }

FileManager& FileManager::defaultManager() { return Platform::fileManager(); }

}  // namespace vexora::platform
