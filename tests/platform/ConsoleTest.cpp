/*
 * Runs the console_lines helper as a child process to check that lines printed from many threads
 * arrive unbroken, and that VEXORA_CONSOLE sends them to standard output, to standard error or
 * nowhere. In process, it also checks that a Platform::ScopedOverride console catches lines from
 * every thread until the scope ends. countLines splits captured text into whole helper lines,
 * keyed by their repeated letter, and anything else.
 */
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

namespace {

// The console_lines helper writes 300 lines of 200 equal characters from each of 8 threads.
constexpr int kHelperLines = 8 * 300;

// How many of the helper's lines arrived whole; any other line counts as `foreign`.
struct LineCount {
  std::map<char, int> perThread;
  int whole = 0;
  std::vector<std::string> foreign;
};

LineCount countLines(const std::string& output) {
  LineCount count;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    // A whole line is 200 copies of one letter; a line cut or merged by interleaved writes fails
    // this test and lands in `foreign`. The size check comes first, so line[0] is never read on an
    // empty line.
    if (line.size() == 200 && line.find_first_not_of(line[0]) == std::string::npos) {
      ++count.perThread[line[0]];
      ++count.whole;
    } else {
      count.foreign.push_back(line);
    }
  }
  return count;
}

// The helper's standard output and standard error, each caught on its own.
struct Streams {
  std::string out;
  std::string err;
};

Streams runConsoleLines(const std::map<std::string, std::string>& environment) {
  const std::string helper = vexora::test::helperPath("console_lines");
  // The shell receives the helper path as $0. Redirections apply left to right, so the first run
  // keeps only standard output; the second sends standard error into the pipe and standard output
  // to /dev/null.
  const auto out = vexora::test::runChild({"/bin/sh", "-c", "exec \"$0\" 2>/dev/null", helper},
                                          environment);
  const auto err = vexora::test::runChild({"/bin/sh", "-c", "exec \"$0\" 2>&1 >/dev/null", helper},
                                          environment);
  EXPECT_EQ(out.exitCode, 0);
  EXPECT_EQ(err.exitCode, 0);
  return {out.output, err.output};
}

}  // namespace

TEST(ConsoleTest, LinesFromManyThreadsReachStandardOutputWhole) {
  const auto child = vexora::test::runChild({vexora::test::helperPath("console_lines")});
  ASSERT_EQ(child.exitCode, 0);
  const LineCount count = countLines(child.output);
  EXPECT_TRUE(count.foreign.empty());
  // The last line must end in a newline rather than stop part-way.
  EXPECT_EQ(child.output.back(), '\n');
  ASSERT_EQ(count.perThread.size(), 8u);
  for (const auto& [ch, n] : count.perThread) EXPECT_EQ(n, 300) << ch;
}

// VEXORA_CONSOLE moves the lines to standard error or silences them; a foreign value keeps them
// on standard output and says so once, on standard error.
TEST(ConsoleTest, VexoraConsoleChoosesWhereLinesGo) {
  const std::string complaint =
      "vexora: VEXORA_CONSOLE \"STDERR\" is not stdout, stderr or off; console lines go to stdout";
  struct Case {
    std::string value;  // "": not set
    int onStdout;
    int onStderr;
    std::vector<std::string> otherStderrLines;
  };
  const Case cases[] = {
      {"", kHelperLines, 0, {}},
      {"stdout", kHelperLines, 0, {}},
      {"stderr", 0, kHelperLines, {}},
      {"off", 0, 0, {}},
      {"STDERR", kHelperLines, 0, {complaint}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("VEXORA_CONSOLE=" + c.value);
    const Streams streams = runConsoleLines({{"VEXORA_CONSOLE", c.value}});
    const LineCount out = countLines(streams.out);
    const LineCount err = countLines(streams.err);
    EXPECT_EQ(out.whole, c.onStdout);
    EXPECT_TRUE(out.foreign.empty());
    EXPECT_EQ(err.whole, c.onStderr);
    // The value is matched case by case, so "STDERR" keeps the lines on stdout, and the complaint
    // must appear exactly once however many threads print.
    EXPECT_EQ(err.foreign, c.otherStderrLines);
  }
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
  // Once the scope has ended, the standard console is the platform's own again, not the capturing
  // one.
  EXPECT_EQ(&Console::standard(), &Platform::console());
  EXPECT_NE(&Platform::console(), static_cast<Console*>(&captured));
}
