/*
 * Recognises SQLite result codes that mean a damaged database file. It renames such a file,
 * together with its journal companions, to an unused time-stamped name beside it.
 */
#include "platform/linux/DamagedSqliteFile.hpp"

#include <sqlite3.h>

#include <ctime>
#include <string>

#include "platform/Clock.hpp"
#include "platform/Platform.hpp"

namespace vexora::platform {

namespace fs = std::filesystem;

namespace {

std::string utcStamp(WallTime when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  // Basic ISO 8601 form with no colons or spaces, so it fits in a file name.
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
  return text;
}

fs::path withSuffix(const fs::path& path, const char* suffix) {
  return fs::path(path.string() + suffix);
}

}  // namespace

bool DamagedSqliteFile::isDamage(int rc) {
  // Extended result codes carry the primary code in the low byte, so masking also matches their
  // extended variants.
  const int primary = rc & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

fs::path DamagedSqliteFile::moveAside(const fs::path& file, std::error_code& ec) {
  const std::string base = file.string() + ".damaged-" + utcStamp(Platform::clock().now());
  fs::path aside = base;
  // Counts up from 2 until neither the name nor its -wal companion exists, e.g. base, then base-2,
  // then base-3.
  for (int n = 2; fs::exists(aside, ec) || fs::exists(withSuffix(aside, "-wal"), ec); ++n) {
    aside = base + "-" + std::to_string(n);
  }
  fs::rename(file, aside, ec);
  // On failure an empty path is returned and ec says why.
  if (ec) return {};
  // A journal left behind would be replayed into the new file, so it goes with the old one.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const fs::path companion = withSuffix(file, suffix);
    std::error_code missing;
    if (!fs::exists(companion, missing)) continue;
    fs::rename(companion, withSuffix(aside, suffix), ec);
    if (ec) return {};
  }
  return aside;
}

}  // namespace vexora::platform
