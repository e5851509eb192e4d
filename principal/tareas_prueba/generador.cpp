// The fake task "generador" of the test-only launcher: a scripted generator
// for the workflow tests, which plays the generator's part through the
// generator's own files in a fraction of a second. It runs only when the data
// folder holds "generador_falso.json" and the task has no arguments; otherwise
// the real generator task runs, so every other test keeps the real one.
//
// The script: {"pausa": SECONDS, "generaciones": [{"banco": [records], "archivo": [records]}, ...]}.
// Like the real generator it reads config.json (over CONFIG_INICIAL) and, for
// each generation g from 1 while PARAR does not exist and g is within the
// configured "generaciones" (0: no limit): waits "pausa" seconds (real time),
// appends the records of entry g-1 of the script to the bank and to the
// suspended archive, and writes estado.json {"generacion": g}. At the end it
// removes PARAR; when it stopped because of PARAR it first writes the empty
// file "parar_visto" into the data folder, so a test can tell that the stop
// file existed even after the generator has removed it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>

#include "generador/generador.hpp"
#include "principal/tareas_prueba.hpp"
#include "rutas/rutas.hpp"

namespace principal {

namespace {

namespace fs = std::filesystem;
using generador::Json;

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

}  // namespace

int tarea_generador_falso(const std::vector<std::string>& args) {
  const fs::path guion_ruta = rutas::USUARIO() / "generador_falso.json";
  if (!args.empty() || !fs::exists(guion_ruta)) return generador::main(args);
  const Json guion = generador::leer(guion_ruta, Json::object());
  const Json pasos = guion.value("generaciones", Json::array());
  const double pausa = guion.value("pausa", 0.01);
  const std::int64_t limite = generador::config_generar()["generaciones"].get<std::int64_t>();
  bool parado = false;
  for (std::int64_t g = 1; limite == 0 || g <= limite; ++g) {
    if (fs::exists(generador::PARAR())) {
      parado = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(pausa));
    if (static_cast<std::size_t>(g) <= pasos.size()) una_generacion(pasos[static_cast<std::size_t>(g - 1)]);
    generador::escribir(generador::ESTADO(), Json{{"generacion", g}});
  }
  if (parado) generador::escribir(rutas::USUARIO() / "parar_visto", Json::object());
  fs::remove(generador::PARAR());
  return 0;
}

}  // namespace principal
