/*
 * Creates a unique folder under the system temp directory and removes it, with its contents, on
 * destruction.
 */
#include "support/TempHome.hpp"

#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace vexora::test {

namespace {
std::filesystem::path makeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vexora-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}
}  // namespace

TempHome::TempHome() : path_(makeTempDir()), fileManager_(path_) {}

TempHome::~TempHome() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace vexora::test
