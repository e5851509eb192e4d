// The generator's execution model over 60,000 synthetic hourly bars with a
// sparse signal mask: the sequence function for a strategy without extras
// (the engine's path), with a breakeven, with the session close and with a
// pending entry; and the New York calendar of the bars.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "generador/evaluacion/estrategia.hpp"
#include "generador/evaluacion/dias_ny.hpp"
#include "generador/evaluacion/ejecucion.hpp"
#include "generador/evaluacion/labgen.hpp"

namespace {

constexpr size_t N = 60000;

// A random walk (a fixed linear congruential source), 1 % moves per bar.
struct Mercado {
  std::shared_ptr<const motor::Datos> D;
  motor::Mascara compra = motor::Mascara(N, 0), venta = motor::Mascara(N, 0);

  Mercado() {
    auto t = std::make_shared<motor::Tabla>();
    std::uint64_t s = 7;
    auto u = [&s] {  // in [-1, 1)
      s = s * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<double>(s >> 11) * 0x1.0p-52 - 1.0;
    };
    for (std::size_t i = 0; i < N; ++i) {
      const double abre = t->close.empty() ? 100.0 : t->close.back();
      const double cierra = abre * (1 + 0.01 * u());
      t->t.push_back(1420070400000000000LL + static_cast<std::int64_t>(i) * 3600000000000LL);
      t->open.push_back(abre);
      t->close.push_back(cierra);
      t->high.push_back(std::max(abre, cierra) * (1 + 0.003 * (1 + u())));
      t->low.push_back(std::min(abre, cierra) * (1 - 0.003 * (1 + u())));
      t->volume.push_back(1000.0);
    }
    D = std::make_shared<const motor::Datos>(t);
    for (std::size_t i = 0; i < N; i += 13) compra[i] = 1;
    for (std::size_t i = 5; i < N; i += 17) venta[i] = 1;
  }
};

const Mercado& mercado() {
  static const Mercado m;
  return m;
}

comun::Json estrategia(int variante) {
  comun::Json c = {{"lado", 0},   {"filtro", 0},      {"salida", "fija"}, {"stop", 2.0},
                   {"tp", 2.0},   {"barras", 40},     {"be", 0},          {"sesion", false},
                   {"gen", {{"fam", "ema"}, {"entrada", nullptr}}}};
  if (variante == 1) c["be"] = 1.0;
  if (variante == 2) c["sesion"] = true;
  if (variante == 3) c["gen"]["entrada"] = {{"tipo", "stop"}, {"k", 0.25}, {"vence", 3}};
  return c;
}

void BM_simular(benchmark::State& st) {
  generador::instalar();
  const Mercado& m = mercado();
  const comun::Json c = estrategia(static_cast<int>(st.range(0)));
  const auto R = motor::Reglas::leer(c);
  generador::fin_sesion(*m.D);
  size_t ops = 0;
  for (auto _ : st) {
    auto r = motor::simular(*m.D, m.compra, m.venta, R, 210, static_cast<std::int64_t>(N));
    ops += r.size();
    benchmark::DoNotOptimize(r);
  }
  st.counters["barras/s"] = benchmark::Counter(static_cast<double>(st.iterations()) * N, benchmark::Counter::kIsRate);
  st.counters["operaciones"] = static_cast<double>(ops) / static_cast<double>(st.iterations());
}
// 0: no extras (engine), 1: breakeven, 2: session close, 3: pending stop entry.
BENCHMARK(BM_simular)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_dias_ny(benchmark::State& st) {
  const Mercado& m = mercado();
  for (auto _ : st) {
    // A fresh data object each time, so the calendar is computed, not looked up.
    st.PauseTiming();
    auto D = std::make_unique<motor::Datos>(m.D->tabla(), std::vector<double>(m.D->atr.begin(), m.D->atr.end()),
                                            std::vector<double>(m.D->e200.begin(), m.D->e200.end()));
    st.ResumeTiming();
    benchmark::DoNotOptimize(generador::fin_sesion(*D));
    st.PauseTiming();
    D.reset();
    st.ResumeTiming();
  }
  st.counters["barras/s"] = benchmark::Counter(static_cast<double>(st.iterations()) * N, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_dias_ny)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
