// The funding exam for every start day: a fixed 10-year daily series (2,610
// business days, trades on 45 % of them, fixed seed), the matrices built once
// and every phase of ftmo2_100k chained at the 9 size multipliers.
#include <benchmark/benchmark.h>

#include "fondeo/fondeo.hpp"

namespace {

std::vector<double> serie() {
  comun::Azar azar(7);
  std::vector<double> x(2610, 0.0);
  for (double& d : x)
    if (azar.random() < 0.45) d = azar.uniform(-0.02, 0.022);
  return x;
}

void BM_CadenaFtmo2_100k_NueveMultiplicadores(benchmark::State& estado) {
  const std::vector<double> x = serie();
  const fondeo::Plantilla p = fondeo::Plantilla::leer(fondeo::regla_por_id("ftmo2_100k", fondeo::PLANTILLAS()));
  std::vector<std::int64_t> inicios(x.size());
  for (size_t s = 0; s < x.size(); ++s) inicios[s] = static_cast<std::int64_t>(s);
  for (auto _ : estado) {
    const fondeo::Base B(x);
    for (double m : fondeo::MULTIPLICADORES) {
      fondeo::Cadena c = fondeo::_cadena(B, B.N, inicios, p.reglas, m);
      benchmark::DoNotOptimize(c);
    }
  }
}
BENCHMARK(BM_CadenaFtmo2_100k_NueveMultiplicadores)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
