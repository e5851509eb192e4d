// The professional robustness report, full and quick, of three bank entries
// whose genomes are drawn at random with a fixed seed, on one synthetic hourly
// market of 60,000 bars, the report discarded, on one worker and on four.
// Goal: the full report in at most 3 s on one core. The CPU column counts
// every thread of the process; on one worker it is the single-core time.
#include <benchmark/benchmark.h>

#include <ostream>
#include <string>

#include "generador/generador.hpp"
#include "motor/motor.hpp"
#include "pruebas/mercados.hpp"
#include "pruebas/pruebas.hpp"
#include "robustez/robustez.hpp"
#include "rutas/rutas.hpp"

namespace {

using comun::Json;

constexpr int ENTRADAS = 3;

// A data folder with the market and a bank of ENTRADAS random genomes on it.
struct Fondo {
  pruebas::DatosTemporales datos;
  Fondo() {
    motor::iniciar();
    generador::instalar();
    generador::_LABS().clear();
    pruebas::mercado_en_datos("forex", "EURUSD", 60000);
    Json cfg = generador::CONFIG_INICIAL();
    cfg["clase"] = "forex";
    cfg["sim"] = "EURUSD";
    cfg["tf"] = "1h";
    cfg["_vol"] = true;
    comun::Azar g(20260);
    Json banco = Json::array();
    for (int i = 1; i <= ENTRADAS; ++i)
      banco.push_back({{"id", "G0000" + std::to_string(i)},
                       {"clase", "forex"},
                       {"mercado", "EURUSD"},
                       {"tf", "1h"},
                       {"lado", 1},
                       {"gen", generador::al_azar(cfg, g)},
                       {"reglas", {{"entrada", "al azar"}}}});
    pruebas::escribir(generador::BANCO(), comun::dumps(banco));
    robustez::cargar("G00001");  // the market is read and the lab built once, outside the timings
  }
};

Fondo& fondo() {
  static Fondo f;
  return f;
}

void BM_informe(benchmark::State& st, int entrada, bool rapido, int trabajadores) {
  fondo();
  const int antes = robustez::trabajadores();
  robustez::trabajadores() = trabajadores;
  std::ostream nada(nullptr);  // the report goes nowhere
  const std::string ident = "G0000" + std::to_string(entrada);
  for (auto _ : st) {
    robustez::rng() = robustez::Rng(2026);
    benchmark::DoNotOptimize(robustez::main(ident, generador::rutas_banco(), rapido, nada));
  }
  robustez::trabajadores() = antes;
}

#define INFORME(nombre, entrada, rapido, trabajadores)                    \
  BENCHMARK_CAPTURE(BM_informe, nombre, entrada, rapido, trabajadores)     \
      ->Unit(benchmark::kSecond)                                         \
      ->Iterations(1)                                                    \
      ->MeasureProcessCPUTime()                                          \
      ->UseRealTime()
INFORME(completo_1, 1, false, 1);
INFORME(completo_2, 2, false, 1);
INFORME(completo_3, 3, false, 1);
INFORME(rapido_1, 1, true, 1);
INFORME(rapido_2, 2, true, 1);
INFORME(rapido_3, 3, true, 1);
INFORME(completo_1_x4, 1, false, 4);
INFORME(completo_2_x4, 2, false, 4);
INFORME(completo_3_x4, 3, false, 4);
INFORME(rapido_1_x4, 1, true, 4);
INFORME(rapido_2_x4, 2, true, 4);
INFORME(rapido_3_x4, 3, true, 4);

}  // namespace
BENCHMARK_MAIN();
