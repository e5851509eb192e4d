// The trade loop: simular over 60,000 synthetic hourly bars with a dense
// signal mask (about half the bars buy, a third sell), in each exit mode.
// Reports bars of the range, bar-steps inside trades and kept trades per second.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "motor/motor.hpp"

namespace {

constexpr size_t N = 60000;

struct Mercado {
  std::shared_ptr<const motor::Datos> D;
  motor::Mascara compra, venta;

  Mercado() {
    auto t = std::make_shared<motor::Tabla>();
    double p = 100.0;
    for (size_t i = 0; i < N; ++i) {
      const double x = static_cast<double>(i);
      const double abre = p;
      p *= 1 + 0.004 * std::sin(0.37 * x) + 0.003 * std::sin(0.0123 * x + 1) + 0.001 * std::cos(2.3 * x);
      t->t.push_back((1420070400LL + 3600LL * static_cast<long long>(i)) * 1000000000LL);
      t->open.push_back(abre);
      t->high.push_back(std::max(abre, p) * (1 + 0.002 * (1 + std::sin(1.7 * x))));
      t->low.push_back(std::min(abre, p) * (1 - 0.002 * (1 + std::cos(1.3 * x))));
      t->close.push_back(p);
      t->volume.push_back(1000.0);
    }
    D = std::make_shared<const motor::Datos>(t);
    compra.assign(N, 0);
    venta.assign(N, 0);
    uint64_t s = 2026;
    for (size_t i = 0; i < N; ++i) {
      s = s * 6364136223846793005ULL + 1442695040888963407ULL;
      const unsigned u = static_cast<unsigned>(s >> 33) % 6;
      compra[i] = u < 3;
      venta[i] = u == 2 || u == 5;
    }
  }
};

const Mercado& mercado() {
  static Mercado m;
  return m;
}

void correr(benchmark::State& estado, const char* salida) {
  const Mercado& m = mercado();
  const comun::Json c = {{"lado", 0}, {"filtro", false}, {"salida", salida}, {"stop", 1.5}, {"tp", 2}, {"barras", 24}};
  const motor::Reglas reglas = motor::Reglas::leer(c);
  int64_t operaciones = 0, pasos = 0;
  for (auto _ : estado) {
    auto ops = motor::simular(*m.D, m.compra, m.venta, reglas, motor::CALENTAR, m.D->n);
    operaciones += static_cast<int64_t>(ops.size());
    for (const auto& o : ops) pasos += o.salida - o.vela;
    benchmark::DoNotOptimize(ops.data());
  }
  using benchmark::Counter;
  const double barras = static_cast<double>(estado.iterations()) * static_cast<double>(m.D->n - motor::CALENTAR);
  estado.counters["barras"] = Counter(barras, Counter::kIsRate);
  estado.counters["pasos"] = Counter(static_cast<double>(pasos), Counter::kIsRate);
  estado.counters["operaciones"] = Counter(static_cast<double>(operaciones), Counter::kIsRate);
}

void BM_SimularFija(benchmark::State& e) { correr(e, "fija"); }
void BM_SimularArrastre(benchmark::State& e) { correr(e, "arrastre"); }
void BM_SimularContraria(benchmark::State& e) { correr(e, "contraria"); }

}  // namespace

BENCHMARK(BM_SimularFija);
BENCHMARK(BM_SimularArrastre);
BENCHMARK(BM_SimularContraria);

// glibc gives the top of the heap back after each large free, so every run
// would pay page faults again for its result list (on virtual machines this
// costs more than the loop itself). Keep the heap, to measure the loop.
int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
