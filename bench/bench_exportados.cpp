// The listing of MetaTrader 5 export files: it counts every line of every
// file on each status request, so its speed is that of reading the files.
#include <benchmark/benchmark.h>

#include <string>

#include "pruebas/pruebas.hpp"
#include "traer_metatrader/traer_metatrader.hpp"

namespace {

namespace fs = std::filesystem;

// 20 export files of one million lines each in one fake terminal.
struct Terminal {
  pruebas::CarpetaTemporal carpeta;
  fs::path mql5;
  int64_t bytes = 0;
  Terminal() {
    mql5 = carpeta.ruta() / "MQL5";
    fs::create_directories(mql5 / "Scripts");
    std::string cuerpo = "time,open,high,low,close,volume\r\n";
    for (int i = 0; i < 999998; ++i)
      cuerpo += std::to_string(1704067200 + 60 * i) + ",1.10353,1.10391,1.10301,1.10342," + std::to_string(i % 997) +
                "\r\n";
    for (int k = 0; k < 20; ++k) {
      const std::string sim = "SIM" + std::to_string(k);
      const std::string texto = "#TV1 simbolo=" + sim + " servidor=Broker tf=M1 ruta=Forex\\" + sim + "\r\n" + cuerpo;
      pruebas::escribir(mql5 / "Files" / "Trivela" / (sim + "_M1.csv"), texto);
      bytes += static_cast<int64_t>(texto.size());
    }
  }
};

void BM_Exportados(benchmark::State& estado) {
  static Terminal t;
  for (auto _ : estado) {
    auto r = traer_metatrader::exportados({t.mql5});
    if (r.size() != 20 || r[0].velas != 999998) estado.SkipWithError("listado incorrecto");
    benchmark::DoNotOptimize(r);
  }
  estado.SetBytesProcessed(estado.iterations() * t.bytes);
}
BENCHMARK(BM_Exportados)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
