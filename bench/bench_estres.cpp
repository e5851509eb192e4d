// The stress test's random histories: 1,000 histories of n trades drawn again
// with replacement, for the usual sizes of a bank strategy's trade list.
#include <benchmark/benchmark.h>

#include <vector>

#include "generador/generador.hpp"
#include "generador/interno.hpp"

namespace {

void Historias(benchmark::State& st) {
  const auto n = static_cast<size_t>(st.range(0));
  std::vector<double> r(n), Rs(n);
  for (size_t i = 0; i < n; ++i) {
    r[i] = i % 3 ? -0.01 : 0.025;
    Rs[i] = i % 3 ? -1.0 : 2.5;
  }
  comun::Azar g(7);
  for (auto _ : st) benchmark::DoNotOptimize(generador::interno::_racha(r, Rs, 0.01, g));
  st.SetItemsProcessed(st.iterations() * 1000 * static_cast<int64_t>(n));
}
BENCHMARK(Historias)->Arg(50)->Arg(300)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
