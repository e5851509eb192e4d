// The fake task "robustez" of the test-only launcher: a scripted robustness
// test for the workflow tests. It runs only when the data folder holds its
// script "robustez_falsa.json"; otherwise the real task runs.
//
// Script: {"bloques": {ID: BLOCK, ...}, "pausa": SECONDS, "esperar": PATH}. With
// the arguments ID [rapido] it prints "robustez falsa ID rapido|completa" as its
// report, takes "pausa" seconds (default none) as its test, then waits until
// the file PATH exists when "esperar" is given (the test releases the task),
// and when the script
// has a block for ID it stores it under "pro_rapida" (quick) or "pro" (full)
// and ends with status 0, else it prints "No encuentro ID" and ends with 1.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "generador/generador.hpp"
#include "principal/tareas_prueba.hpp"
#include "rutas/rutas.hpp"

namespace principal {

int tarea_robustez_falsa(const std::vector<std::string>& args) {
  const std::filesystem::path guion = rutas::USUARIO() / "robustez_falsa.json";
  if (args.empty() || !std::filesystem::exists(guion)) return tarea_real("robustez", args);
  const std::string& id = args[0];
  const bool rapido = args.size() > 1 && args[1] == "rapido";
  std::printf("robustez falsa %s %s\n", id.c_str(), rapido ? "rapido" : "completa");
  std::fflush(stdout);
  const generador::Json script = generador::leer(guion, generador::Json::object());
  std::this_thread::sleep_for(std::chrono::duration<double>(script.value("pausa", 0.0)));
  if (script.contains("esperar") && !esperar_archivo(script["esperar"].get<std::string>())) return 4;
  const generador::Json bloques = script.value("bloques", generador::Json::object());
  auto it = bloques.find(id);
  if (it == bloques.end() || !it->is_object()) {
    std::fprintf(stderr, "No encuentro %s\n", id.c_str());
    return 1;
  }
  generador::guardar_resultado(id, rapido ? "pro_rapida" : "pro", *it);
  return 0;
}

}  // namespace principal
