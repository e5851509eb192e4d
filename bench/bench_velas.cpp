// Reading candle files: a 10-year hourly file and a 1-year one-minute file,
// generated once into a temporary folder. Reports rows read per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "motor/motor.hpp"
#include "pruebas/pruebas.hpp"

namespace {

// Times the candle reader and the building of its bar arrays on synthetic price files. The first
// call to archivos() writes both files, and each benchmark makes that call before its timing loop,
// so the cost of generating them stays out of the results. The files are shared by the three
// benchmarks through one static object, which also holds their folder.
struct Archivos {
  pruebas::CarpetaTemporal carpeta;
  std::filesystem::path hora, minuto;
  size_t filas_hora = 0, filas_minuto = 0;

  static size_t escribir(const std::filesystem::path& ruta, size_t n, long long paso) {
    std::string s;
    // A row takes about 49 bytes, so 64 for each spares the text from growing while it is filled.
    s.reserve(n * 64);
    char b[160];
    const long long t0 = 1420070400;  // 2015-01-01 UTC
    double p = 1.1;
    for (size_t i = 0; i < n; ++i) {
      // Each factor lies between 0.9989 and 1.0011, so the price wavers but stays positive, and
      // repeated runs read the same rows.
      p *= 1 + 0.001 * std::sin(0.37 * static_cast<double>(i)) + 0.0001 * std::cos(0.011 * static_cast<double>(i));
      int k = std::snprintf(b, sizeof b, "%lld,%.5f,%.5f,%.5f,%.5f,%.1f\n", t0 + static_cast<long long>(i) * paso, p,
                            p * 1.0007, p * 0.9993, p * 1.0002, 100.0 + static_cast<double>(i % 977));
      s.append(b, static_cast<size_t>(k));
    }
    pruebas::escribir(ruta, s);
    return n;
  }

  Archivos() {
    hora = carpeta.ruta() / "forex_EURUSD.csv";
    minuto = carpeta.ruta() / "forex_EURUSD_1m.csv";
    filas_hora = escribir(hora, 10 * 365 * 24, 3600);
    filas_minuto = escribir(minuto, 365 * 24 * 60, 60);
  }
};

Archivos& archivos() {
  static Archivos a;
  return a;
}

void leer(benchmark::State& estado, const std::filesystem::path& ruta, size_t filas) {
  for (auto _ : estado) {
    auto d = motor::_leer(ruta);
    // Keeps the compiler from dropping work whose result is not used.
    benchmark::DoNotOptimize(d->close.data());
  }
  estado.SetItemsProcessed(static_cast<int64_t>(estado.iterations() * filas));
  estado.SetBytesProcessed(static_cast<int64_t>(estado.iterations() * std::filesystem::file_size(ruta)));
}

void BM_LeerHorario10Anos(benchmark::State& estado) { leer(estado, archivos().hora, archivos().filas_hora); }
void BM_LeerMinutos1Ano(benchmark::State& estado) { leer(estado, archivos().minuto, archivos().filas_minuto); }

// Building the bar arrays (ATR 14, EMA 200) of the one-minute year.
void BM_DatosMinutos1Ano(benchmark::State& estado) {
  // Read once, outside the loop, so that only the construction of Datos is timed.
  auto tabla = motor::_leer(archivos().minuto);
  for (auto _ : estado) {
    motor::Datos d(tabla);
    benchmark::DoNotOptimize(d.atr.data());
  }
  estado.SetItemsProcessed(static_cast<int64_t>(estado.iterations() * tabla->filas()));
}

BENCHMARK(BM_LeerHorario10Anos)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeerMinutos1Ano)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatosMinutos1Ano)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
