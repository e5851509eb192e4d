// A long search: the real generation loop on two years of hourly bars, first
// on an empty bank, then on a full bank of 400 strategies beside a results
// file of 20,000 records (one per strategy ever examined). The filters are
// loose so that most genomes with trades reach the admission step, as in a
// search that has been running for hours.
//
// A third case runs on the full bank with filters no genome passes, as most
// generations of a long search go: nothing enters the bank.
//
// Prints, for each case, genomes evaluated per second, the bytes the process
// wrote per generation (write calls, from /proc/self/io) and the bank size at
// the end; and the time of reading the results file alone. Each case is run
// `rep` times (first argument, default 2) and the best rate kept, since the
// machine may be busy.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "comun/comun.hpp"
#include "generador/generador.hpp"
#include "motor/motor.hpp"
#include "pruebas/mercados.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace {

using comun::Json;
namespace fs = std::filesystem;

constexpr int GENERACIONES = 4;
constexpr int REGISTROS = 20000;

// Bytes this process has passed to write calls so far.
std::int64_t escritos() {
  std::ifstream io("/proc/self/io");
  std::string clave;
  std::int64_t valor = 0;
  while (io >> clave >> valor)
    if (clave == "wchar:") return valor;
  return 0;
}

Json configuracion(std::int64_t semilla, double min_anual) {
  return {{"clase", "accion"}, {"sim", "TST"},        {"tf", "1h"},          {"poblacion", 150},
          {"generaciones", GENERACIONES},              {"semilla", semilla},  {"min_ops", 10},
          {"min_anual", min_anual}, {"min_pf", 0.0},   {"max_caida", -100.0}};
}

struct Medida {
  double por_s = 0;
  double bytes_gen = 0;
  std::size_t banco = 0;
};

// One run of the loop from a fresh state file.
Medida correr(std::int64_t semilla, double min_anual = -1000.0) {
  fs::remove(generador::ESTADO());
  generador::escribir(generador::CONFIG(), configuracion(semilla, min_anual));
  const std::int64_t antes = escritos();
  const auto a = std::chrono::steady_clock::now();
  generador::generar();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
  const Json est = generador::leer(generador::ESTADO(), Json::object());
  Medida m;
  m.por_s = static_cast<double>(est["evaluadas"].get<std::int64_t>()) / s;
  m.bytes_gen = static_cast<double>(escritos() - antes) / GENERACIONES;
  m.banco = generador::leer_banco().size();
  return m;
}

// A bank of 400 strategies made from the real entries `semilla`: each copy
// with its own id and key, its score nudged so that the ranks are distinct.
Json banco_lleno(const Json& semilla) {
  Json banco = Json::array();
  for (int i = 0; i < generador::BANCO_MAX; ++i) {
    Json e = semilla[static_cast<std::size_t>(i) % semilla.size()];
    e["id"] = generador::ident(i + 1);
    e["clave"] = e["clave"].get<std::string>() + "|" + std::to_string(i);
    e["nota"] = comun::py_round(e["nota"].get<double>() + 0.001 * (i % 97), 3);
    banco.push_back(std::move(e));
  }
  return banco;
}

// An exam block the size of a real one.
Json examen_de(int i) {
  Json criterios = Json::array();
  for (int k = 0; k < 10; ++k)
    criterios.push_back(Json::array({"criterio " + std::to_string(k), (i + k) % 3 != 0, 0.01 * (i % 113) + k}));
  return {{"aprobado", i % 5 == 0},
          {"hora", "17/12/2026 10:00"},
          {"ciegas", {{"anual", 12.5 + i % 7}, {"pf", 1.41}, {"caida", -12.3}, {"ops", 40 + i % 50}}},
          {"doble", {{"anual", 8.5}, {"pf", 1.2}, {"caida", -15.1}, {"ops", 40 + i % 50}}},
          {"p", 0.0123},
          {"criterios", std::move(criterios)},
          {"superados", 7},
          {"tf", "1h"}};
}

// The results file of a long search: a record for every strategy examined,
// most of them long gone from the bank; a tenth of the bank examined too.
Json resultados_largos() {
  Json r = Json::object();
  // Appended as they come (the ids are distinct): a look-up per key would be
  // quadratic in an ordered map.
  auto& registros = static_cast<Json::object_t::Container&>(r.get_ref<Json::object_t&>());
  for (int i = 0; i < REGISTROS; ++i) {
    const bool en_banco = i < generador::BANCO_MAX && i % 10 == 0;
    const std::string id = en_banco ? generador::ident(i + 1) : generador::ident(100000 + i);
    registros.emplace_back(id, Json{{"examen", examen_de(i)}, {"estres", {{"peor", -0.2}, {"hora", "17/12/2026 10:05"}}}});
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int rep = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
  pruebas::DatosTemporales datos;
  motor::iniciar();
  generador::instalar();
  pruebas::mercado_en_datos("accion", "TST", 17520);

  Medida vacio;
  Json semilla;
  for (int r = 0; r < rep; ++r) {
    fs::remove(generador::BANCO());
    fs::remove(generador::RESULTADOS());
    const Medida m = correr(5);
    if (m.por_s > vacio.por_s) vacio = m;
    semilla = generador::leer_banco();
  }
  if (semilla.empty()) {
    std::printf("the empty-bank run admitted nothing: no full bank to measure\n");
    return 1;
  }

  const Json resultados = resultados_largos();
  generador::escribir(generador::RESULTADOS(), resultados);
  const auto a = std::chrono::steady_clock::now();
  const std::size_t leidos = generador::leer(generador::RESULTADOS(), Json::object()).size();
  const double lectura = std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();

  const Json lleno = banco_lleno(semilla);
  Medida pleno, quieto;
  for (int r = 0; r < rep; ++r) {
    for (Medida* caso : {&pleno, &quieto}) {
      generador::escribir(generador::BANCO(), lleno);
      generador::escribir(generador::RESULTADOS(), resultados);
      // As a bank that has been running holds them: the exam blocks in the file.
      generador::escribir(generador::BANCO(), generador::leer_banco());
      fs::remove(fs::path(generador::BASE()) / generador::ARCHIVO_SUSPENDIDAS);
      const Medida m = caso == &pleno ? correr(6) : correr(6, 1e9);
      if (m.por_s > caso->por_s) *caso = m;
    }
  }

  std::printf("results file: %zu records (%.1f MB) read in %.3f s\n", leidos,
              static_cast<double>(fs::file_size(generador::RESULTADOS())) / 1e6, lectura);
  std::printf("%-13s %10s %16s %8s\n", "bank", "genomes/s", "bytes/generation", "entries");
  std::printf("%-13s %10.1f %16.0f %8zu\n", "empty", vacio.por_s, vacio.bytes_gen, vacio.banco);
  std::printf("%-13s %10.1f %16.0f %8zu\n", "full (400)", pleno.por_s, pleno.bytes_gen, pleno.banco);
  std::printf("%-13s %10.1f %16.0f %8zu\n", "full, none in", quieto.por_s, quieto.bytes_gen, quieto.banco);
  std::printf("full / empty: %.2f\n", pleno.por_s / vacio.por_s);
  return 0;
}
