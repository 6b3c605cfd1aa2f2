// Sends POST requests through the shared HTTP session from a process of its own, for tests of
// what a fresh session sends and of exiting with requests in flight.
//   http_exit_probe answer <url>       one request; prints the status once the main loop has it
//   http_exit_probe exit <url> <count> <count> requests, then exit(0) at a line on standard input
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/DispatchQueue.hpp"
#include "platform/HttpClient.hpp"
#include "platform/Platform.hpp"
#include "platform/RunLoop.hpp"

using vexora::platform::HttpRequest;
using vexora::platform::HttpResult;
using vexora::platform::Platform;

namespace {
HttpRequest post(const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.body = "{}";
  return request;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const std::string url = argv[2];
  if (mode == "answer") {
    std::string outcome;
    Platform::httpClient().send(post(url), Platform::mainQueue(), [&](HttpResult r) {
      outcome = r.response ? std::to_string(r.response->status) : "error: " + r.error;
    });
    vexora::platform::RunLoop::main().runUntil([&] { return !outcome.empty(); },
                                               std::chrono::seconds(60));
    std::printf("%s\n", outcome.c_str());
    return outcome.empty() ? 1 : 0;
  }
  if (mode == "exit" && argc == 4) {
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
      Platform::httpClient().send(post(url), Platform::mainQueue(), [](HttpResult) {});
    }
    std::string line;
    std::getline(std::cin, line);
    std::exit(0);
  }
  return 2;
}
