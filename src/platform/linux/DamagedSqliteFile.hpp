#pragma once
#include <filesystem>
#include <system_error>

namespace vexora::platform {

// An SQLite file found damaged: told by its result code, and kept beside under a time-stamped
// name rather than deleted, so whatever it still holds can be recovered by hand.
class DamagedSqliteFile {
 public:
  // Whether a result code means the file itself is damaged (not a database, or corrupt).
  static bool isDamage(int rc);
  // Renames the file and its journal companions (-wal, -shm, -journal) to
  // <file>.damaged-<UTC time on the platform clock>[-n]. Returns the new name, or an empty path
  // with `ec` set when the file or a companion could not be moved.
  static std::filesystem::path moveAside(const std::filesystem::path& file, std::error_code& ec);
};

}  // namespace vexora::platform
