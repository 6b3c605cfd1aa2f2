#include <gtest/gtest.h>

#include <cstdlib>

#include "support/TempHome.hpp"

// The test HTTPS server library comes prebuilt without ThreadSanitizer instrumentation, so the
// sanitizer cannot see its inner synchronisation and reports races inside it. Our code that
// shares state with its threads is instrumented and still checked.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so\n"; }

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The library's default files (settings, object store) go to a throwaway data folder, never to
  // the developer's own home; child processes inherit it.
  vexora::test::TempHome dataHome;
  setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
  return RUN_ALL_TESTS();
}
