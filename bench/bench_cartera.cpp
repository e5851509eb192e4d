// The portfolio builder over 500 candidate strategies of ten years (2,610
// business days each): daily and weekly correlations, the measures of every
// strategy alone and ten greedy steps in inverse-volatility mode. Goal: one
// build in under 0.4 s on one core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "cartera/cartera.hpp"

namespace {

constexpr int CANDIDATAS = 500;

cartera::SerieDiaria serie(std::uint64_t semilla, std::int32_t desde, int dias_habiles) {
  cartera::SerieDiaria s;
  std::uint64_t x = semilla * 7919 + 1;
  const double media = 0.0001 * static_cast<double>(semilla % 7);
  for (std::int32_t d = desde; static_cast<int>(s.dias.size()) < dias_habiles; ++d) {
    if (((d + 3) % 7 + 7) % 7 >= 5) continue;  // Saturday or Sunday
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    s.dias.push_back(d);
    s.valores.push_back(media + static_cast<double>(static_cast<std::int64_t>((x >> 33) % 2001) - 1000) / 100000.0);
  }
  return s;
}

void BM_construir(benchmark::State& st) {
  using namespace std::chrono;
  const std::int32_t desde = sys_days{year{2014} / January / 6}.time_since_epoch().count();
  std::map<std::string, std::pair<cartera::SerieDiaria, std::string>> series;
  cartera::Json peticion = {{"max_n", 10}, {"max_corr", 0.5}, {"objetivo", "sharpe"}, {"pesos", "volatilidad"}};
  peticion["ids"] = cartera::Json::array();
  for (int i = 0; i < CANDIDATAS; ++i) {
    const std::string id = "G" + std::to_string(10000 + i);
    series[id] = {serie(static_cast<std::uint64_t>(i), desde, 2610), "2021-01-04"};
    peticion["ids"].push_back(id);
  }
  const cartera::Cargador cargar = [&](const std::string& id) { return series.at(id); };
  std::size_t elegidas = 0;
  for (auto _ : st) {
    const auto r = cartera::construir(peticion, cargar);
    elegidas = r["elegidas"].size();
    benchmark::DoNotOptimize(r);
  }
  st.counters["elegidas"] = static_cast<double>(elegidas);
}
BENCHMARK(BM_construir)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
