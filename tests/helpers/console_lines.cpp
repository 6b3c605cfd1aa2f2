// Prints many long lines from several threads through the platform console, then exits.
#include <string>
#include <thread>
#include <vector>

#include "platform/Console.hpp"

int main() {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      const std::string body(200, static_cast<char>('a' + t));
      for (int i = 0; i < 300; ++i) vexora::platform::Console::standard().printLine(body);
    });
  }
  for (auto& th : threads) th.join();
  return 0;
}
