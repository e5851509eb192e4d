// The MetaTrader 5 import of ten years of one-minute bars (about 3.7 million
// rows) from one export file: rows per second and the peak resident memory
// of the process during the import.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "bench/memoria.hpp"
#include "pruebas/pruebas.hpp"
#include "traer_metatrader/traer_metatrader.hpp"

namespace {

namespace fs = std::filesystem;

// The export file, written a block at a time; returns its number of bars.
int64_t exportar(const fs::path& ruta) {
  fs::create_directories(ruta.parent_path());
  std::ofstream f(ruta, std::ios::binary);
  f << "#TV1 simbolo=EURUSD servidor=Broker-Demo tf=M1 ruta=Forex\\Majors\\EURUSD\r\n"
       "time,open,high,low,close,volume,spread\r\n";
  const int64_t desde = 1420070400;  // 2015-01-01
  int64_t n = 0;
  std::string bloque;
  for (int64_t t = desde; t < desde + 3652 * 86400LL; t += 60) {
    if ((t / 86400 + 3) % 7 >= 5) continue;  // weekdays only
    const int p = 110000 + static_cast<int>((t / 60) % 997);
    bloque += std::to_string(t + 7200) + ",1." + std::to_string(p) + ",1." + std::to_string(p + 15) + ",1." +
              std::to_string(p - 12) + ",1." + std::to_string(p + 3) + "," + std::to_string(t % 431) + ",10\r\n";
    ++n;
    if (bloque.size() > (1u << 20)) {
      f << bloque;
      bloque.clear();
    }
  }
  f << bloque;
  return n;
}

void BM_ImportarDiezAnosDeMinutos(benchmark::State& estado) {
  pruebas::DatosTemporales datos;
  const fs::path ruta = datos.ruta() / "export" / "EURUSD_M1.csv";
  const int64_t filas = exportar(ruta);
  const comun::Json manual = {{"Broker-Demo", {{"desfase", 2}, {"regla", "eeuu"}}}};
  double pico = 0;
  const double base = bench::memoria_mb("VmRSS:");
  for (auto _ : estado) {
    bench::reiniciar_pico();
    const auto r = traer_metatrader::importar({ruta}, manual);
    pico = std::max(pico, bench::memoria_mb("VmHWM:"));
    if (!r.ok) estado.SkipWithError(r.mensaje.c_str());
  }
  estado.SetItemsProcessed(estado.iterations() * filas);
  estado.counters["filas"] = static_cast<double>(filas);
  estado.counters["archivo_MB"] = static_cast<double>(fs::file_size(ruta)) / (1 << 20);
  estado.counters["pico_MB"] = pico;
  estado.counters["sobre_el_inicio_MB"] = pico - base;
}
BENCHMARK(BM_ImportarDiezAnosDeMinutos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
