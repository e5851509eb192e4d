// The fake task "generador" of the test-only launcher: a scripted generator
// and a scripted examiner for the workflow tests, which play their parts
// through the generator's own files in a fraction of a second. Each runs only
// when the data folder holds its script; otherwise the text script of guion.cpp,
// else the real task runs, so every other test keeps the real one.
//
// Generator (no arguments), script "generador_falso.json":
//   {"pausa": SECONDS, "corridas": [[{"banco": [records], "archivo": [records]}, ...], ...]}
// Run k of the generator in a data folder plays entry k-1 of "corridas" (a run
// past the last entry adds nothing; the count is kept in "generador_falso.n").
// Like the real generator it reads config.json (over CONFIG_INICIAL) and, for
// each generation g from 1 while PARAR does not exist and g is within the
// configured "generaciones" (0: no limit): waits "pausa" seconds (real time),
// appends the records of entry g-1 of the run to the bank and to the
// suspended archive, and writes estado.json {"generacion": g}. At the end it
// removes PARAR; when it stopped because of PARAR it first writes the file
// "parar_visto" into the data folder, so a test can tell that the stop file
// existed even after the generator has removed it.
//
// Examiner (argument "examinador"), script "examinador_falso.json":
//   {"pausa": SECONDS, "bloques": {ID: {"examen": {...}, "estres": {...}}, ...}, "vida": SECONDS}
// Stores the blocks of each id in script order, "pausa" apart, in the results
// file, then idles like the real examiner until it is stopped, its script is
// removed or "vida" seconds (default 60) have passed.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "generador/generador.hpp"
#include "principal/tareas_prueba.hpp"
#include "rutas/rutas.hpp"

namespace principal {

namespace {

namespace fs = std::filesystem;
using generador::Json;

void dormir(double segundos) { std::this_thread::sleep_for(std::chrono::duration<double>(segundos)); }

void una_generacion(const Json& paso) {
  if (!paso.is_object()) return;
  if (auto b = paso.find("banco"); b != paso.end() && !b->empty())
    generador::modificar_banco([&](Json& banco) {
      for (const Json& r : *b) banco.push_back(r);
      return true;
    });
  if (auto a = paso.find("archivo"); a != paso.end())
    for (const Json& r : *a) generador::anexar_archivo(generador::BASE() / generador::ARCHIVO_SUSPENDIDAS, r);
}

// The generations of this run, and the run counted.
Json esta_corrida(const Json& guion) {
  const fs::path cuenta = rutas::USUARIO() / "generador_falso.n";
  const Json n = generador::leer(cuenta, 0);
  generador::escribir(cuenta, n.get<std::int64_t>() + 1);
  const Json corridas = guion.value("corridas", Json::array());
  const auto k = static_cast<std::size_t>(n.get<std::int64_t>());
  return k < corridas.size() ? corridas[k] : Json::array();
}

int generador_falso(const Json& guion) {
  const Json pasos = esta_corrida(guion);
  const double pausa = guion.value("pausa", 0.01);
  const std::int64_t limite = generador::config_generar()["generaciones"].get<std::int64_t>();
  bool parado = false;
  for (std::int64_t g = 1; limite == 0 || g <= limite; ++g) {
    if (fs::exists(generador::PARAR())) {
      parado = true;
      break;
    }
    dormir(pausa);
    if (static_cast<std::size_t>(g) <= pasos.size()) una_generacion(pasos[static_cast<std::size_t>(g - 1)]);
    generador::escribir(generador::ESTADO(), Json{{"generacion", g}});
  }
  if (parado) generador::escribir(rutas::USUARIO() / "parar_visto", Json::object());
  fs::remove(generador::PARAR());
  return 0;
}

int examinador_falso(const fs::path& guion_ruta, const Json& guion) {
  std::printf("examinador falso en marcha\n");
  std::fflush(stdout);
  const double pausa = guion.value("pausa", 0.01);
  const Json bloques = guion.value("bloques", Json::object());
  for (auto it = bloques.begin(); it != bloques.end(); ++it) {
    dormir(pausa);
    for (auto b = it->begin(); b != it->end(); ++b) generador::guardar_resultado(it.key(), b.key(), *b);
  }
  const double fin = comun::ahora() + guion.value("vida", 60.0);
  while (comun::ahora() < fin && fs::exists(guion_ruta)) dormir(0.05);
  return 0;
}

}  // namespace

int tarea_generador_falso(const std::vector<std::string>& args) {
  const bool examinador = args.size() == 1 && args[0] == "examinador";
  const fs::path guion = rutas::USUARIO() / (examinador ? "examinador_falso.json" : "generador_falso.json");
  if ((!args.empty() && !examinador) || !fs::exists(guion)) return falsa_generador(args);
  const Json g = generador::leer(guion, Json::object());
  return examinador ? examinador_falso(guion, g) : generador_falso(g);
}

}  // namespace principal
