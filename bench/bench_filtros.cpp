// Genome filters over 60,000 synthetic hourly bars: each filter key of the
// catalogue on the bars' own timeframe; a 4-hour filter the first time on a
// data object (resampling, evaluation and mapping) and once it is kept.
#include <benchmark/benchmark.h>

#include <random>

#include "generador/genoma/catalogo.hpp"
#include "generador/evaluacion/estrategia.hpp"
#include "generador/evaluacion/dias_ny.hpp"
#include "generador/evaluacion/ejecucion.hpp"
#include "generador/evaluacion/labgen.hpp"

namespace {

constexpr int N = 60000;

motor::TablaPtr velas() {
  auto t = std::make_shared<motor::Tabla>();
  std::mt19937_64 g(3);
  std::normal_distribution<double> paso(0, 0.006);
  double p = 100;
  for (int i = 0; i < N; ++i) {
    const double c = p * (1 + paso(g)), rango = std::abs(paso(g)) * p;
    t->t.push_back(1420070400000000000LL + static_cast<std::int64_t>(i) * 3600000000000LL);
    t->open.push_back(p);
    t->close.push_back(c);
    t->high.push_back(std::max(p, c) + rango);
    t->low.push_back(std::min(p, c) - rango);
    t->volume.push_back(1000 + 5000 * std::abs(paso(g)) / 0.006);
    p = c;
  }
  return t;
}

const motor::TablaPtr& tabla() {
  static const motor::TablaPtr t = velas();
  return t;
}

generador::LabGen& lab() {
  static generador::LabGen l(motor::Mercados{}, nullptr);
  return l;
}

comun::Json filtro(std::string_view t) {
  comun::Json f = {{"t", t}, {"sobre", true}, {"n", 20}, {"lim", 50}, {"pct", 1.0}, {"k", 1.5},
                   {"desde", 0}, {"hasta", 3}, {"dias", {0, 2, 4}}, {"meses", {1, 6, 12}}};
  return f;
}

void BM_filtro(benchmark::State& st) {
  const auto D = std::make_shared<const motor::Datos>(tabla());
  const auto& k = generador::FILTROS[static_cast<std::size_t>(st.range(0))];
  const comun::Json f = filtro(k.clave);
  lab().filtro(*D, f);  // the lab's own indicators are kept after the first call
  for (auto _ : st) benchmark::DoNotOptimize(lab().filtro(*D, f));
  st.SetLabel(std::string(k.clave));
}
BENCHMARK(BM_filtro)->DenseRange(0, static_cast<int>(generador::FILTROS.size()) - 1)->Unit(benchmark::kMicrosecond);

void BM_filtro_sup_primera(benchmark::State& st) {
  comun::Json f = filtro("tendencia");
  f["tf"] = "4h";
  for (auto _ : st) {
    st.PauseTiming();
    auto D = std::make_shared<const motor::Datos>(tabla());
    st.ResumeTiming();
    benchmark::DoNotOptimize(lab().filtro_sup(*D, f));
    st.PauseTiming();
    D.reset();
    st.ResumeTiming();
  }
}
BENCHMARK(BM_filtro_sup_primera)->Unit(benchmark::kMillisecond);

void BM_filtro_sup_guardada(benchmark::State& st) {
  const auto D = std::make_shared<const motor::Datos>(tabla());
  comun::Json f = filtro("tendencia");
  f["tf"] = "4h";
  lab().filtro_sup(*D, f);
  for (auto _ : st) benchmark::DoNotOptimize(lab().filtro_sup(*D, f));
}
BENCHMARK(BM_filtro_sup_guardada)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
