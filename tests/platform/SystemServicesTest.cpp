/*
 * Checks two system wrappers against the C library directly. Uname's machine field must hold
 * uname()'s machine name followed only by zero bytes. Environment must return "" for a variable
 * set to empty, nullopt for an unset one, and values with their spaces kept.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/Environment.hpp"
#include "platform/Uname.hpp"

using vexora::platform::Environment;
using vexora::platform::Uname;

namespace {

TEST(SystemServicesTest, MachineFieldIsTheSystemsNameThenZeroBytes) {
  struct utsname u {};
  ASSERT_EQ(::uname(&u), 0);
  const std::string expected = u.machine;
  ASSERT_FALSE(expected.empty());
  const Uname::Field field = Uname::system().machine();
  // Only the name's length is compared here; the bytes after it are checked for zeros next.
  EXPECT_EQ(std::string(field.data(), expected.size()), expected);
  EXPECT_TRUE(std::all_of(field.begin() + static_cast<long>(expected.size()), field.end(),
                          [](char c) { return c == 0; }));
}

TEST(SystemServicesTest, EnvironmentTellsUnsetFromEmpty) {
  ::setenv("VEXORA_TEST_EMPTY_VARIABLE", "", 1);
  ::unsetenv("VEXORA_TEST_UNSET_VARIABLE");
  ::setenv("VEXORA_TEST_SPACED_VARIABLE", " a b ", 1);
  EXPECT_EQ(Environment::process().value("VEXORA_TEST_EMPTY_VARIABLE"), "");
  EXPECT_EQ(Environment::process().value("VEXORA_TEST_UNSET_VARIABLE"), std::nullopt);
  EXPECT_EQ(Environment::process().value("VEXORA_TEST_SPACED_VARIABLE"), " a b ");
}

}  // namespace
