// The real generation loop on one hourly market of 60,000 bars: a population
// of 150 over 10 generations from a fixed seed, run with 1, 2, 4 and 8
// evaluation workers. Prints genomes evaluated per second (wall), the CPU
// seconds of the process and the machine's load; every run starts from an
// empty bank and state. The first argument runs only that many workers.
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
constexpr int GENERACIONES = 10;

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
  double pared = 0, cpu = 0;
};

Medida correr(int hilos) {
  fs::remove(generador::ESTADO());
  fs::remove(generador::BANCO());
  fs::remove(fs::path(generador::BASE()) / generador::ARCHIVO_SUSPENDIDAS);
  generador::OpcionesGenerar op;
  op.hilos = hilos;
  const double c0 = cpu_proceso();
  const auto a = std::chrono::steady_clock::now();
  generador::generar(op);
  Medida m;
  m.pared = std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
  m.cpu = cpu_proceso() - c0;
  m.evaluadas = generador::leer(generador::ESTADO(), Json::object())["evaluadas"].get<std::int64_t>();
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> hilos{1, 2, 4, 8};
  if (argc > 1) hilos = {std::max(1, std::atoi(argv[1]))};
  pruebas::DatosTemporales datos;
  motor::iniciar();
  generador::instalar();
  pruebas::mercado_en_datos("accion", "TST", VELAS);
  generador::escribir(generador::CONFIG(), {{"clase", "accion"}, {"sim", "TST"}, {"tf", "1h"}, {"poblacion", 150},
                                            {"generaciones", GENERACIONES}, {"semilla", 5}, {"min_ops", 10}});
  std::printf("%7s %10s %9s %8s %10s %6s\n", "workers", "genomes", "wall s", "CPU s", "genomes/s", "load");
  for (int h : hilos) {
    const std::string antes = carga();
    const Medida m = correr(h);
    std::printf("%7d %10lld %9.2f %8.2f %10.1f %6s\n", h, static_cast<long long>(m.evaluadas), m.pared, m.cpu,
                static_cast<double>(m.evaluadas) / m.pared, antes.c_str());
    std::fflush(stdout);
  }
  return 0;
}
