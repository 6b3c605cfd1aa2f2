// What every request address costs: one device-id encryption (two key derivations), and what
// the collector pays to read it back.
#include <benchmark/benchmark.h>

#include <string>

#include "core/MessageEncryption.hpp"

namespace {

const std::string kDeviceId(48, 'x');

void BM_EncryptDeviceId(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vexora::encryptMessage(kDeviceId, "v"));
}
BENCHMARK(BM_EncryptDeviceId)->Unit(benchmark::kMillisecond);

void BM_DecryptDeviceId(benchmark::State& state) {
  const std::string value = vexora::encryptMessage(kDeviceId, "v").value();
  for (auto _ : state) benchmark::DoNotOptimize(vexora::decryptMessage(value, "v"));
}
BENCHMARK(BM_DecryptDeviceId)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
