// What the host's thread pays for a daily-unique call that its rule holds back (the common case:
// two settings read, one stored time read, one day count), against one raw ICU formatting of the
// time with a formatter built beforehand, timed in the same run: the machine is shared, so only
// the ratio is stable.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <unicode/smpdtfmt.h>

#include "core/Date.hpp"
#include "core/StoredSettings.hpp"
#include "core/VX_Constant.hpp"
#include "support/ScopedAppHome.hpp"
#include "support/ScopedIcuDefaults.hpp"
#include "vexora/Vexora.hpp"

namespace {

using Clock = std::chrono::steady_clock;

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
void BM_DailyUniqueHeldBackAgainstIcuFormat(benchmark::State& state) {
  vexora::test::ScopedAppHome app;
  // A zone with daylight saving, as most devices have, and one without.
  const char* zone = state.range(0) == 0 ? "Europe/Berlin" : "UTC";
  vexora::test::ScopedIcuDefaults device{"en_US", zone};
  // Recorded an hour ago: every call below is held back.
  const std::string hourAgo =
      vexora::Date(std::chrono::system_clock::now() - std::chrono::hours(1)).description();
  vexora::setUserDefault("screen", hourAgo);
  vexora::setUserDefault(vexora::VX_Constant::kDAILY_UNIQUE_TIME, hourAgo);
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat formatter(icu::UnicodeString("yyyy-MM-dd HH:mm:ss"), icu::Locale("en_US"),
                                  status);
  icu::UnicodeString text;
  constexpr int kCalls = 1000;
  std::vector<double> ours, baseline;
  for (auto _ : state) {
    ours.push_back(microsecondsPerCall(
        kCalls, [] { Vexora::vx_DailyUniqueEvent("visit", "screen", "home"); }));
    baseline.push_back(microsecondsPerCall(kCalls, [&] {
      text.remove();
      formatter.format(static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count()),
                       text);
    }));
  }
  const double oursMedian = median(ours), baselineMedian = median(baseline);
  state.counters["ours_us"] = oursMedian;
  state.counters["baseline_icu_format_us"] = baselineMedian;
  state.counters["ratio"] = oursMedian / baselineMedian;
  state.SetLabel(std::string(zone) +
                 (oursMedian <= 2.0 ? ", goal met (at most 2 us)" : ", goal missed (over 2 us)"));
}
BENCHMARK(BM_DailyUniqueHeldBackAgainstIcuFormat)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(101)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
