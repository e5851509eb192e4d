// CSV candle import of a 400 MB one-minute upload: a tab-separated MetaTrader
// history export (date and time columns joined, UTC) and a single ISO date
// column read as New York wall-clock times. Reports MB/s of the upload and the
// peak resident memory of the process during the import, with the part that
// the upload text itself holds.
#include <benchmark/benchmark.h>

#include <date/date.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/memoria.hpp"
#include "importar/importar.hpp"
#include "pruebas/pruebas.hpp"

namespace {

using bench::memoria_mb;
using bench::reiniciar_pico;

constexpr size_t OBJETIVO = 400u << 20;  // bytes of the upload
constexpr int64_t T0 = 1262304000;       // 2010-01-01 UTC

// Minutes from 2010 on until the text reaches OBJETIVO bytes.
template <class Fila>
std::string generar(const char* cabecera, Fila fila) {
  std::string s(cabecera);
  s.reserve(OBJETIVO + 256);
  char buf[160];
  for (int64_t i = 0; s.size() < OBJETIVO; ++i) {
    const double p = 1.1 + 0.05 * std::sin(0.0007 * static_cast<double>(i));
    const int n = fila(buf, sizeof buf, date::sys_seconds(std::chrono::seconds(T0 + 60 * i)), p, i);
    s.append(buf, static_cast<size_t>(n));
  }
  return s;
}

std::string exportacion_mt5() {
  return generar("<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>\n",
                 [](char* b, size_t n, date::sys_seconds t, double p, int64_t i) {
                   const std::string d = date::format("%Y.%m.%d\t%H:%M:%S", t);
                   return std::snprintf(b, n, "%s\t%.5f\t%.5f\t%.5f\t%.5f\t%d\t0\t%d\n", d.c_str(), p, p + 0.0004,
                                        p - 0.0003, p + 0.0001, static_cast<int>(i % 500), static_cast<int>(i % 9));
                 });
}

std::string iso_local() {
  return generar("Date,Open,High,Low,Close,Volume\n", [](char* b, size_t n, date::sys_seconds t, double p, int64_t i) {
    const std::string d = date::format("%Y-%m-%d %H:%M:%S", t);
    return std::snprintf(b, n, "%s,%.5f,%.5f,%.5f,%.5f,%d\n", d.c_str(), p, p + 0.0004, p - 0.0003, p + 0.0001,
                         static_cast<int>(i % 500));
  });
}

void importar_texto(benchmark::State& estado, const std::string& texto, const char* zona) {
  pruebas::DatosTemporales datos;
  const double base = memoria_mb("VmRSS:");
  double pico = 0;
  for (auto _ : estado) {
    reiniciar_pico();
    const importar::Resultado r = importar::importar(texto, "forex", "EURUSD", "1m", zona);
    pico = std::max(pico, memoria_mb("VmHWM:"));
    if (!r.ok) estado.SkipWithError(r.texto.c_str());
  }
  estado.SetBytesProcessed(estado.iterations() * static_cast<int64_t>(texto.size()));
  estado.counters["pico_MB"] = pico;
  estado.counters["subida_MB"] = static_cast<double>(texto.size()) / (1 << 20);
  estado.counters["sobre_la_subida_MB"] = pico - base;
}

void BM_Importar400MBExportacionMT5(benchmark::State& estado) {
  const std::string texto = exportacion_mt5();
  importar_texto(estado, texto, "UTC");
}

void BM_Importar400MBHoraNuevaYork(benchmark::State& estado) {
  const std::string texto = iso_local();
  importar_texto(estado, texto, "America/New_York");
}

BENCHMARK(BM_Importar400MBExportacionMT5)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Importar400MBHoraNuevaYork)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
