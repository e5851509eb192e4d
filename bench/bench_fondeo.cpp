// The funding exam for every start day: a fixed 10-year daily series (2,610
// business days, trades on 45 % of them, fixed seed), the matrices built once
// and every phase of ftmo2_100k chained at the 9 size multipliers; the quick
// score, the evaluation of the 43 built-in accounts and the detail of
// ftmo2_100k on the same series, and the evaluation as a loop of its last 3
// years (a blind stretch).
#include <benchmark/benchmark.h>

#include "fondeo/fondeo.hpp"
#include "pruebas/pruebas.hpp"

namespace {

constexpr std::int64_t DIA_NS = 86'400'000'000'000;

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

// The series as trades: one trade closing at noon of each business day with a
// result, from Monday 2015-01-05 on.
struct Operaciones {
  std::vector<motor::Operacion> ops;
  std::int64_t desde = 0, hasta = 0;
};
Operaciones operaciones(size_t desde_dia, size_t dias) {
  const std::vector<double> x = serie();
  const std::int64_t lunes = 16440;  // 2015-01-05
  const auto habil = [&](size_t i) {
    return (lunes + static_cast<std::int64_t>(i / 5 * 7 + i % 5)) * DIA_NS;
  };
  Operaciones r;
  r.desde = habil(desde_dia);
  r.hasta = habil(desde_dia + dias - 1) + DIA_NS - 1;
  for (size_t i = desde_dia; i < desde_dia + dias; ++i)
    if (x[i] != 0) r.ops.push_back({habil(i), habil(i) + DIA_NS / 2, x[i], {}, 1, 0, x[i]});
  return r;
}

void BM_NotaRapida(benchmark::State& estado) {
  pruebas::DatosTemporales datos;  // the built-in templates, read as the generator reads them
  const Operaciones o = operaciones(0, 2610);
  for (auto _ : estado) benchmark::DoNotOptimize(fondeo::nota_rapida(o.ops, o.desde, o.hasta));
}
BENCHMARK(BM_NotaRapida)->Unit(benchmark::kMillisecond);

void BM_Evaluar43Plantillas(benchmark::State& estado) {
  const Operaciones o = operaciones(0, 2610);
  const comun::Json lista = fondeo::PLANTILLAS();
  for (auto _ : estado) benchmark::DoNotOptimize(fondeo::evaluar(o.ops, o.desde, o.hasta, lista));
}
BENCHMARK(BM_Evaluar43Plantillas)->Unit(benchmark::kMillisecond);

void BM_EvaluarCiegas3AnosEnBucle(benchmark::State& estado) {
  const Operaciones o = operaciones(2610 - 783, 783);
  const comun::Json lista = fondeo::PLANTILLAS();
  for (auto _ : estado) benchmark::DoNotOptimize(fondeo::evaluar(o.ops, o.desde, o.hasta, lista, true));
}
BENCHMARK(BM_EvaluarCiegas3AnosEnBucle)->Unit(benchmark::kMillisecond);

void BM_DetalleFtmo2_100k(benchmark::State& estado) {
  const Operaciones o = operaciones(0, 2610);
  const comun::Json r = fondeo::regla_por_id("ftmo2_100k", fondeo::PLANTILLAS());
  for (auto _ : estado) benchmark::DoNotOptimize(fondeo::detalle(o.ops, o.desde, o.hasta, r));
}
BENCHMARK(BM_DetalleFtmo2_100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
