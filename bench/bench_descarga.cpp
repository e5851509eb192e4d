// Candle files of the downloads: reading a 750,000-row minute file into a row
// map, writing it back, and one periodic save of a download (a day's piece
// merged into the map, then the whole file rewritten). Reports bytes per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

#include "descargar/descargar.hpp"
#include "pruebas/pruebas.hpp"

namespace {

constexpr int64_t FILAS = 750000;
constexpr int64_t T0 = 1704067200;  // 2024-01-01 UTC

// One minute candle as the Dukascopy downloader makes it: integer prices, real volume.
void poner_minuto(descargar::Filas& f, int64_t i) {
  const int64_t o = 108000 + static_cast<int64_t>(400 * std::sin(0.001 * static_cast<double>(i)));
  const double v = std::round(100 * (5 + 4 * std::cos(0.37 * static_cast<double>(i)))) / 100;
  f.poner(T0 + 60 * i, {T0 + 60 * i, o, o + 12, o - 9, o + 3, v});
}

struct Archivo {
  pruebas::CarpetaTemporal carpeta;
  std::filesystem::path ruta;
  descargar::Filas filas;
  Archivo() {
    ruta = carpeta.ruta() / "forex_EURUSD_1m.csv";
    for (int64_t i = 0; i < FILAS; ++i) poner_minuto(filas, i);
    descargar::guardar(ruta, filas);
  }
};

Archivo& archivo() {
  static Archivo a;
  return a;
}

void BM_Leer750000Minutos(benchmark::State& estado) {
  auto& a = archivo();
  for (auto _ : estado) {
    auto f = descargar::_leer(a.ruta);
    benchmark::DoNotOptimize(f.size());
  }
  estado.SetBytesProcessed(estado.iterations() * static_cast<int64_t>(std::filesystem::file_size(a.ruta)));
}

void BM_Guardar750000Minutos(benchmark::State& estado) {
  auto& a = archivo();
  const auto destino = a.carpeta.ruta() / "copia_1m.csv";
  for (auto _ : estado) descargar::guardar(destino, a.filas);
  estado.SetBytesProcessed(estado.iterations() * static_cast<int64_t>(std::filesystem::file_size(destino)));
}

// A periodic save during a download: one more day of 1440 minutes merged into
// the map, then the whole file written again.
void BM_GuardadoPeriodico(benchmark::State& estado) {
  auto& a = archivo();
  descargar::Filas filas = a.filas;
  const auto destino = a.carpeta.ruta() / "periodico_1m.csv";
  int64_t siguiente = FILAS;
  for (auto _ : estado) {
    descargar::Filas pieza;
    for (int64_t k = 0; k < 1440; ++k) poner_minuto(pieza, siguiente++);
    filas.mezclar(pieza);
    descargar::guardar(destino, filas);
  }
  estado.SetBytesProcessed(estado.iterations() * static_cast<int64_t>(std::filesystem::file_size(destino)));
}

BENCHMARK(BM_Leer750000Minutos)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Guardar750000Minutos)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GuardadoPeriodico)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
