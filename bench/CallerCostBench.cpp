// What an event call costs the host's thread, against a minimal queue post (a mutex, a deque and
// notify_one to idle workers) measured in the same run: paced (one call every 2 ms, the workers
// idle in between) and in a burst; and paced, our pool's bare hand-off of a trivial item, the part
// of an event call that is the pool's. Each prints both medians and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/DispatchQueue.hpp"
#include "support/ScopedAppHome.hpp"
#include "support/TemporaryStore.hpp"
#include "vexora/Vexora.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const unsigned kWorkers = std::max(4u, std::thread::hardware_concurrency());  // as the pool

// The baseline: the least a hand-off to a pool of waiting workers can do.
class MinimalQueue {
 public:
  explicit MinimalQueue(unsigned workers) {
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  }
  ~MinimalQueue() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void post(std::function<void()> item) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push_back(std::move(item));
    }
    cv_.notify_one();
  }

 private:
  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      cv_.wait(lock, [&] { return ending_ || !items_.empty(); });
      if (items_.empty()) return;
      auto item = std::move(items_.front());
      items_.pop_front();
      lock.unlock();
      item();
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> items_;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

// Real settings and a real store in a temporary home; events go to the real background pool.
struct Host {
  vexora::test::ScopedAppHome app;
  vexora::test::TemporaryStore store;
  int called = 0;

  void event() {
    Vexora::vx_SimpleEvent("open");
    ++called;
  }
  // The pool has no drain of its own: wait until every event has reached the file.
  void drain() {
    const auto until = Clock::now() + 10min;
    while (Clock::now() < until && store.query("SELECT COUNT(*) FROM VXOfflEvents") !=
                                       std::vector<std::string>{std::to_string(called)}) {
      std::this_thread::sleep_for(10ms);
    }
  }
  ~Host() { drain(); }
};

template <class F>
double microsecondsOf(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

void report(benchmark::State& state, const std::vector<double>& ours,
            const std::vector<double>& base) {
  const double o = median(ours);
  const double b = median(base);
  state.counters["ours_median_us"] = o;
  state.counters["baseline_median_us"] = b;
  state.counters["ratio"] = o / b;
}

// The baseline's hand-off of a trivial item, holding a short text as an event's item does.
void minimalPost(MinimalQueue& queue, const std::string& name) {
  queue.post([name] { benchmark::DoNotOptimize(name); });
}

// One hand-off every 2 ms: each wakes a sleeping worker. `ours` and the baseline take turns, so
// both see the same machine.
template <class Ours>
void pacedAgainstMinimalPost(benchmark::State& state, Ours&& ours) {
  MinimalQueue baseline(kWorkers);
  const std::string name = "open";
  ours();  // threads, store and code paths exist before timing starts
  minimalPost(baseline, name);
  std::this_thread::sleep_for(50ms);
  std::vector<double> oursTimes, baseTimes;
  for (auto _ : state) {
    auto next = Clock::now();
    for (int i = 0; i < 500; ++i) {
      for (int turn = 0; turn < 2; ++turn) {
        next += 2ms;
        std::this_thread::sleep_until(next);
        if ((turn == 0) == (i % 2 == 0)) {
          oursTimes.push_back(microsecondsOf(ours));
        } else {
          baseTimes.push_back(microsecondsOf([&] { minimalPost(baseline, name); }));
        }
      }
    }
  }
  report(state, oursTimes, baseTimes);
}

void BM_EventCallPacedVsMinimalPost(benchmark::State& state) {
  Host host;
  pacedAgainstMinimalPost(state, [&] { host.event(); });
}
BENCHMARK(BM_EventCallPacedVsMinimalPost)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Our pool's own hand-off of the same trivial item: what of the event call is the pool's.
void BM_PoolPostPacedVsMinimalPost(benchmark::State& state) {
  const std::string name = "open";
  pacedAgainstMinimalPost(state, [&] {
    vexora::platform::DispatchQueue::global().async([name] { benchmark::DoNotOptimize(name); });
  });
}
BENCHMARK(BM_PoolPostPacedVsMinimalPost)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Calls back to back, as a host reporting many things at once; our workers are busy storing.
// The baseline's burst starts only once they are done, so both bursts start on an idle machine.
void BM_EventCallBurstVsMinimalPost(benchmark::State& state) {
  Host host;
  MinimalQueue baseline(kWorkers);
  host.event();
  std::this_thread::sleep_for(50ms);
  const std::string name = "open";
  std::vector<double> ours, base;
  for (auto _ : state) {
    for (int i = 0; i < 2000; ++i) ours.push_back(microsecondsOf([&] { host.event(); }));
    // Our events are still being stored: the baseline's burst waits, so it gets the processors
    // our burst had.
    host.drain();
    for (int i = 0; i < 2000; ++i)
      base.push_back(microsecondsOf([&] { minimalPost(baseline, name); }));
  }
  report(state, ours, base);
}
BENCHMARK(BM_EventCallBurstVsMinimalPost)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
