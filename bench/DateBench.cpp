// What the host's thread pays for a daily-unique call that its rule holds back (the common case:
// two settings read, one stored time read, one day count), against a minimal queue post (mutex,
// deque, notify_one to a waiting consumer) timed in the same run: the machine is shared, so only
// the ratio is stable.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Date.hpp"
#include "core/StoredSettings.hpp"
#include "core/VX_Constant.hpp"
#include "support/ScopedAppHome.hpp"
#include "support/ScopedIcuDefaults.hpp"
#include "vexora/Vexora.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The baseline: the least a call can do that hands work to another thread.
class MinimalQueue {
 public:
  MinimalQueue() : consumer_([this] { drain(); }) {}
  ~MinimalQueue() {
    post({});
    consumer_.join();
  }
  void post(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(work));
    }
    ready_.notify_one();
  }

 private:
  void drain() {
    for (;;) {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return !items_.empty(); });
      auto work = std::move(items_.front());
      items_.pop_front();
      lock.unlock();
      if (!work) return;
      work();
    }
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> items_;
  std::thread consumer_;
};

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

template <class Call>
double microsecondsPerCall(int calls, Call&& call) {
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) call();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
}

// Rounds of ours and the baseline in turn; the medians of the rounds and their ratio.
void BM_DailyUniqueHeldBackAgainstQueuePost(benchmark::State& state) {
  vexora::test::ScopedAppHome app;
  // A zone with daylight saving, as most devices have.
  vexora::test::ScopedIcuDefaults device{"en_US", "Europe/Berlin"};
  // Recorded an hour ago: every call below is held back.
  const std::string hourAgo =
      vexora::Date(std::chrono::system_clock::now() - std::chrono::hours(1)).description();
  vexora::setUserDefault("screen", hourAgo);
  vexora::setUserDefault(vexora::VX_Constant::kDAILY_UNIQUE_TIME, hourAgo);
  std::atomic<int> sink{0};
  MinimalQueue queue;
  constexpr int kCalls = 1000;
  std::vector<double> ours, baseline;
  for (auto _ : state) {
    ours.push_back(microsecondsPerCall(kCalls, [] { Vexora::vx_DailyUniqueEvent("visit", "screen", "home"); }));
    baseline.push_back(microsecondsPerCall(kCalls, [&] { queue.post([&sink] { ++sink; }); }));
  }
  const double oursMedian = median(ours), baselineMedian = median(baseline);
  state.counters["ours_us"] = oursMedian;
  state.counters["baseline_post_us"] = baselineMedian;
  state.counters["ratio"] = oursMedian / baselineMedian;
}
BENCHMARK(BM_DailyUniqueHeldBackAgainstQueuePost)->Iterations(101)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
