#pragma once
#include <string>
#include <string_view>

#include "platform/AttributeDescription.hpp"
#include "platform/ManagedObjectModel.hpp"

struct sqlite3;

namespace vexora::platform {

// The tables of a model in an SQLite file.
class SqliteSchema {
 public:
  // A name as an SQL identifier. Model names are plain identifiers (ManagedObjectModel checks), so
  // the quotes only keep them from clashing with SQL words.
  static std::string quoted(std::string_view name);
  static const char* columnType(AttributeType type);
  // Creates the model's missing tables and adds the columns of attributes a table lacks (light
  // migration), in one transaction. Tables and columns the model no longer has are kept. Returns
  // an SQLite result code, with the engine's message in `message` on failure.
  static int migrate(sqlite3* db, const ManagedObjectModel& model, std::string& message);
};

}  // namespace vexora::platform
