#include <gtest/gtest.h>

#include <cstdlib>

#include "support/TempHome.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The library's default files (settings, object store) go to a throwaway data folder, never to
  // the developer's own home; child processes inherit it.
  vexora::test::TempHome dataHome;
  setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
  return RUN_ALL_TESTS();
}
