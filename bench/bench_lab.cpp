// The lab's portfolio run and its test against chance: four hourly markets of
// 20,000 bars each with an RSI strategy; the masks and bar arrays are cached
// after the first run, as in a search. Also the 4-hour resampling of one
// market. Reports trades per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "motor/motor.hpp"

namespace {

constexpr size_t N = 20000;

motor::TablaPtr serie(double fase) {
  auto t = std::make_shared<motor::Tabla>();
  double p = 100.0;
  for (size_t i = 0; i < N; ++i) {
    const double x = static_cast<double>(i);
    const double abre = p;
    p *= 1 + 0.004 * std::sin(0.37 * x + fase) + 0.003 * std::sin(0.0123 * x + 1) + 0.001 * std::cos(2.3 * x);
    t->t.push_back((1420070400LL + 3600LL * static_cast<long long>(i)) * 1000000000LL);
    t->open.push_back(abre);
    t->high.push_back(std::max(abre, p) * 1.002);
    t->low.push_back(std::min(abre, p) * 0.998);
    t->close.push_back(p);
    t->volume.push_back(1000.0);
  }
  return t;
}

struct Banco {
  motor::Lab lab{{{{"etf", "A"}, serie(0)}, {{"etf", "B"}, serie(1)}, {{"etf", "C"}, serie(2)}, {{"etf", "D"}, serie(3)}},
                 nullptr};
  comun::Json c = comun::Json::parse(R"({"clase": "etf", "sim": "A", "cartera": true, "tf": "1h", "fam": "rsi",
    "p": [14, 30], "lado": 0, "filtro": false, "salida": "fija", "stop": 1.5, "tp": 2, "barras": 24})");
  std::vector<motor::Clave> mb{{"etf", "A"}, {"etf", "B"}, {"etf", "C"}, {"etf", "D"}};
};

Banco& banco() {
  static Banco b;
  return b;
}

void BM_Correr(benchmark::State& estado) {
  Banco& b = banco();
  int64_t ops = 0;
  for (auto _ : estado) {
    auto r = b.lab.correr(b.c, b.mb, 0, INT64_MAX);
    ops += static_cast<int64_t>(r.size());
    benchmark::DoNotOptimize(r.data());
  }
  estado.counters["operaciones"] = benchmark::Counter(static_cast<double>(ops), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Correr)->Unit(benchmark::kMillisecond);

// 2000 replays without an early stop (bar 1.0).
void BM_Azar(benchmark::State& estado) {
  Banco& b = banco();
  const auto ops = b.lab.correr(b.c, b.mb, 0, INT64_MAX);
  comun::Azar g(5);
  for (auto _ : estado) benchmark::DoNotOptimize(b.lab.azar_con(g, b.c, b.mb, ops, 0, INT64_MAX, 1.0, 2000));
  estado.counters["operaciones"] =
      benchmark::Counter(static_cast<double>(ops.size()) * 2000.0 * static_cast<double>(estado.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Azar)->Unit(benchmark::kMillisecond);

void BM_Remuestrear4h(benchmark::State& estado) {
  const auto t = serie(0);
  for (auto _ : estado) benchmark::DoNotOptimize(motor::remuestrear(*t, "4h").t.data());
}
BENCHMARK(BM_Remuestrear4h)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
