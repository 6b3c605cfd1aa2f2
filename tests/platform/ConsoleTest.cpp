#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Console.hpp"
#include "platform/Platform.hpp"
#include "support/CapturingConsole.hpp"
#include "support/ChildProcess.hpp"

using vexora::platform::Console;
using vexora::platform::Platform;

TEST(ConsoleTest, LinesFromManyThreadsReachStandardOutputWhole) {
  const auto child = vexora::test::runChild({vexora::test::helperPath("console_lines")});
  ASSERT_EQ(child.exitCode, 0);
  std::map<char, int> perThread;
  int bad = 0;
  std::istringstream out(child.output);
  for (std::string line; std::getline(out, line);) {
    if (line.size() == 200 && line.find_first_not_of(line[0]) == std::string::npos) {
      ++perThread[line[0]];
    } else {
      ++bad;
    }
  }
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(child.output.back(), '\n');
  ASSERT_EQ(perThread.size(), 8u);
  for (const auto& [ch, n] : perThread) EXPECT_EQ(n, 300) << ch;
}

TEST(ConsoleTest, OverrideCapturesLinesFromAnyThread) {
  vexora::test::CapturingConsole captured;
  {
    Platform::ScopedOverride scope({.console = &captured});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < 50; ++i) Console::standard().printLine("line " + std::to_string(t));
      });
    }
    for (auto& th : threads) th.join();
  }
  EXPECT_EQ(captured.lines().size(), 200u);
  EXPECT_EQ(captured.count("line 3"), 50u);
  EXPECT_FALSE(captured.contains("line 4"));
  EXPECT_EQ(&Console::standard(), &Platform::console());
  EXPECT_NE(&Platform::console(), static_cast<Console*>(&captured));
}
