// The real generation loop on one hourly market of 60,000 bars: a population
// of 150 over 10 generations from a fixed seed, run with 1, 2, 4 and 8
// evaluation workers, first on an empty bank, then on a full one. Prints
// genomes evaluated per second (wall), the CPU seconds of the process, its
// peak resident memory during the run and the machine's load. The full bank
// is 400 examined, unapproved strategies made from what the first run found,
// each scoring below any newcomer: every admission pushes one out into the
// suspended archive, as in a long search. The first argument runs only that
// many workers; the second sets the generations, the third the population.
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/memoria.hpp"
#include "comun/comun.hpp"
#include "generador/generador.hpp"
#include "motor/motor.hpp"
#include "pruebas/mercados.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace {

using comun::Json;
namespace fs = std::filesystem;

constexpr int VELAS = 60000;
constexpr int BANCO_LLENO = 400;

double cpu_proceso() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
}

std::string carga() {
  std::ifstream f("/proc/loadavg");
  std::string uno;
  f >> uno;
  return uno;
}

struct Medida {
  std::int64_t evaluadas = 0;
  double pared = 0, cpu = 0, pico_mb = 0;
};

// One run on a bank folder holding `banco` (none: no bank file) and nothing else.
Medida correr(int hilos, const Json& banco) {
  fs::remove(generador::ESTADO());
  fs::remove(generador::BANCO());
  fs::remove(fs::path(generador::BASE()) / generador::ARCHIVO_SUSPENDIDAS);
  fs::remove(fs::path(generador::BASE()) / generador::ARCHIVADAS_IDS);
  if (!banco.is_null()) generador::escribir(generador::BANCO(), banco);
  generador::OpcionesGenerar op;
  op.hilos = hilos;
  bench::reiniciar_pico();
  const double c0 = cpu_proceso();
  const auto a = std::chrono::steady_clock::now();
  generador::generar(op);
  Medida m;
  m.pared = std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
  m.cpu = cpu_proceso() - c0;
  m.pico_mb = bench::memoria_mb("VmHWM");
  m.evaluadas = generador::leer(generador::ESTADO(), Json::object())["evaluadas"].get<std::int64_t>();
  return m;
}

// BANCO_LLENO entries made from those of `hallado`, each with its own id and
// key, a failed exam and a score any newcomer beats.
Json banco_lleno(const Json& hallado) {
  Json banco = Json::array();
  for (int i = 0; i < BANCO_LLENO && !hallado.empty(); ++i) {
    Json e = hallado[static_cast<std::size_t>(i) % hallado.size()];
    e["id"] = generador::ident(90000 + i);
    e["clave"] = e["clave"].get<std::string>() + "|" + std::to_string(i);
    e["nota"] = -50.0 + 0.001 * i;
    e["examen"] = {{"aprobado", false}, {"hora", "17/12/2026 10:00"}};
    banco.push_back(std::move(e));
  }
  return banco;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> hilos{1, 2, 4, 8};
  if (argc > 1) hilos = {std::max(1, std::atoi(argv[1]))};
  const int generaciones = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const int poblacion = argc > 3 ? std::max(2, std::atoi(argv[3])) : 150;
  pruebas::DatosTemporales datos;
  motor::iniciar();
  generador::instalar();
  pruebas::mercado_en_datos("accion", "TST", VELAS);
  generador::escribir(generador::CONFIG(), {{"clase", "accion"}, {"sim", "TST"}, {"tf", "1h"}, {"poblacion", poblacion},
                                            {"generaciones", generaciones}, {"semilla", 5}, {"min_ops", 10}});
  std::printf("%6s %7s %10s %9s %8s %10s %8s %6s\n", "bank", "workers", "genomes", "wall s", "CPU s", "genomes/s",
              "peak MB", "load");
  Json lleno;
  for (const bool vacio : {true, false}) {
    for (int h : hilos) {
      const std::string antes = carga();
      const Medida m = correr(h, vacio ? Json() : lleno);
      if (vacio && lleno.is_null()) lleno = banco_lleno(generador::leer(generador::BANCO(), Json::array()));
      std::printf("%6s %7d %10lld %9.2f %8.2f %10.1f %8.1f %6s\n", vacio ? "empty" : "full", h,
                  static_cast<long long>(m.evaluadas), m.pared, m.cpu, static_cast<double>(m.evaluadas) / m.pared,
                  m.pico_mb, antes.c_str());
      std::fflush(stdout);
    }
  }
  return 0;
}
