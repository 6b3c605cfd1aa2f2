/*
 * Checks that a helper program, started as a child process and pointed at a local scripted HTTPS
 * server, posts two event records. The server counts arrivals under a mutex and answers each with
 * status 400. The test waits for two arrivals, then checks each request's path, query, content
 * type and form-encoded body. One request must carry the open event, and the other the revenue
 * event worth 250.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "support/ChildProcess.hpp"
#include "support/RunningChild.hpp"
#include "support/ScriptedHttpsServer.hpp"

namespace vexora {
namespace {

using namespace std::chrono_literals;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The two services that nothing calls send the given record at once, with the whole context,
// form-encoded to the configuration endpoint under the stored app key; the answer is ignored.
TEST(ImmediateEventServices, PostTheRecordWithTheContextToTheConfigurationEndpoint) {
  test::ScriptedHttpsServer server;
  std::mutex mutex;
  std::condition_variable arrived;
  int count = 0;
  // The script runs off the test thread, so count changes only under the mutex, and each arrival
  // wakes the waiter.
  server.setScript([&](const test::ReceivedRequest&) {
    std::lock_guard lock(mutex);
    ++count;
    arrived.notify_all();
    return test::ScriptedReply{.status = 400, .body = R"({"success": false})"};
  });
  test::RunningChild child(
      {test::helperPath("immediate_event_service"), "immediateapp"},
      {{"VEXORA_COLLECTOR_HOST", "collector.localhost:" + std::to_string(server.port())}});
  {
    std::unique_lock lock(mutex);
    // The predicate covers wakeups that come early and posts that arrive before the wait begins.
    ASSERT_TRUE(arrived.wait_for(lock, 60s, [&] { return count == 2; }));
  }
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  bool simple = false;
  bool revenue = false;
  for (const auto& request : requests) {
    EXPECT_EQ(request.path, "/intf/a/1/new");
    EXPECT_TRUE(request.target.starts_with(
        "/intf/a/1/new?appkey=immediateapp&sdkversion=4.1.0&Appversion="))
        << request.target;
    EXPECT_FALSE(contains(request.target, "&userid="));
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    // Members are matched percent-encoded, where %5B and %5D are the brackets.
    for (const char* member : {"time%5Btime_e%5D=", "device%5Bmodel%5D=", "user%5B", "referrer%5B",
                               "application%5Bkey%5D=immediateapp"}) {
      EXPECT_TRUE(contains(request.body, member)) << member << " in " << request.body;
    }
    // Either request may hold either event, so each flag is OR-ed across the loop instead of
    // relying on request order.
    simple = simple || contains(request.body, "events%5B%5D%5Bname%5D=open&");
    revenue = revenue || (contains(request.body, "events%5B%5D%5Bname%5D=_revenue&") &&
                          contains(request.body, "events%5B%5D%5Bparams%5D%5B%5D%5Bvalue%5D=250"));
  }
  EXPECT_TRUE(simple);
  EXPECT_TRUE(revenue);
}

}  // namespace
}  // namespace vexora
