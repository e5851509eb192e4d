// Server times to UTC: an import of ten years of minute bars converts every
// bar's time, so this is the per-row cost of the clock itself.
#include <benchmark/benchmark.h>

#include <vector>

#include "traer_metatrader/traer_metatrader.hpp"

namespace {

// Ten years of one-minute times on weekdays (about 3.7 million).
const std::vector<int64_t>& minutos() {
  static const std::vector<int64_t> t = [] {
    std::vector<int64_t> r;
    const int64_t desde = 1420070400;  // 2015-01-01
    for (int64_t x = desde; x < desde + 3652 * 86400LL; x += 60) {
      const int64_t dia = ((x / 86400) + 3) % 7;  // 0 = Monday
      if (dia < 5) r.push_back(x);
    }
    return r;
  }();
  return t;
}

void BM_AUtc(benchmark::State& estado, const char* regla) {
  const auto& t = minutos();
  for (auto _ : estado) {
    auto r = traer_metatrader::a_utc(t, 2, regla);
    benchmark::DoNotOptimize(r.data());
  }
  estado.SetItemsProcessed(estado.iterations() * static_cast<int64_t>(t.size()));
  estado.counters["filas"] = static_cast<double>(t.size());
}
BENCHMARK_CAPTURE(BM_AUtc, eeuu, "eeuu")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_AUtc, europa, "europa")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
