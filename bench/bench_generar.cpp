// The generation loop on a fixture market: three generations of a population
// of 150 on two years of hourly bars in "1h" and "4h". Reports genomes
// evaluated (new genome keys backtested) per second; each run starts from an
// empty bank and state.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "generador/banco/banco.hpp"
#include "generador/banco/archivo.hpp"
#include "generador/banco/leer.hpp"
#include "generador/banco/escribir.hpp"
#include "generador/busqueda/generar.hpp"
#include "generador/examen/tarea.hpp"
#include "generador/busqueda/registro_banco.hpp"
#include "pruebas/mercados.hpp"
#include "motor/motor.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace {

void BM_generar(benchmark::State& st, const char* tf) {
  pruebas::DatosTemporales datos;
  motor::iniciar();
  pruebas::mercado_en_datos("accion", "TST", 17520);
  generador::escribir(generador::CONFIG(), {{"clase", "accion"}, {"sim", "TST"}, {"tf", tf}, {"poblacion", 150},
                                            {"generaciones", 3}, {"semilla", 5}, {"min_ops", 10}});
  std::int64_t evaluadas = 0;
  for (auto _ : st) {
    st.PauseTiming();
    std::filesystem::remove(generador::ESTADO());
    std::filesystem::remove(generador::BANCO());
    st.ResumeTiming();
    generador::generar();
    evaluadas += generador::leer(generador::ESTADO(), nullptr)["evaluadas"].get<std::int64_t>();
  }
  st.SetItemsProcessed(evaluadas);
}
BENCHMARK_CAPTURE(BM_generar, una_hora, "1h")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_generar, cuatro_horas, "4h")->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
