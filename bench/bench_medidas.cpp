// The measures of a stretch and its equity curve, as the search computes them
// for every genome: 400 trades over ten years. Reports trades per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "generador/evaluacion/medidas.hpp"
#include "generador/evaluacion/curva.hpp"
#include "generador/evaluacion/nota.hpp"
#include "generador/evaluacion/filtros_usuario.hpp"

namespace {

constexpr std::int64_t A = 1420070400'000'000'000;  // 2015-01-01 UTC
constexpr std::int64_t B = A + 3652 * generador::DIA_NS;

std::vector<motor::Operacion> operaciones(std::size_t n) {
  std::vector<motor::Operacion> o;
  const std::int64_t paso = (B - A) / static_cast<std::int64_t>(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t t = A + static_cast<std::int64_t>(i) * paso;
    const double neto = 0.004 * std::sin(0.7 * static_cast<double>(i)) + 0.0008;
    o.push_back({t, t + paso / 3, neto, {"etf", "A"}, 1, static_cast<std::int64_t>(i), neto});
  }
  return o;
}

void BM_estadisticas(benchmark::State& st) {
  const auto o = operaciones(static_cast<std::size_t>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(generador::estadisticas(o, A, B));
  st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_estadisticas)->Arg(40)->Arg(400)->Arg(4000);

void BM_curva(benchmark::State& st) {
  const auto o = operaciones(static_cast<std::size_t>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(generador::curva(o));
  st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_curva)->Arg(400)->Arg(4000);

}  // namespace

BENCHMARK_MAIN();
