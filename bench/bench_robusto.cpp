// The robust bank's Monte Carlo: 5000 random orders and years of a trade list,
// by number of trades. Reports trades compounded per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "motor/motor.hpp"

namespace {

void MonteCarlo(benchmark::State& estado) {
  const auto n = static_cast<std::size_t>(estado.range(0));
  std::vector<double> r(n);
  for (std::size_t i = 0; i < n; ++i) r[i] = 0.01 * std::sin(0.7 * static_cast<double>(i)) + 0.001;
  comun::Azar azar(2026);
  const std::int64_t por_ano = static_cast<std::int64_t>(n / 5);  // five years of trades
  for (auto _ : estado) benchmark::DoNotOptimize(motor::banco::montecarlo(r, por_ano, azar));
  estado.SetItemsProcessed(estado.iterations() * motor::banco::REPETICIONES *
                           static_cast<std::int64_t>(n + static_cast<std::size_t>(por_ano)));
}
BENCHMARK(MonteCarlo)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
