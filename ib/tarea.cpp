// The task entry: probe, contract search (answered in RESULTADO()) and the
// history download (answered through the download status file).
#include "ib/ib.hpp"
#include "rutas/rutas.hpp"
#include "tareas/tareas.hpp"

namespace ib {

namespace fs = std::filesystem;

namespace {

Json respuesta(const std::vector<std::string>& args, const Opciones& op) {
  const std::string orden = args.empty() ? "" : args[0];
  int puerto = 0;
  if (args.size() > 1 && !args[1].empty() && args[1] != "0") puerto = puerto_de(Json(args[1]));
  if (orden == "probar") return probar(puerto, op).json();
  if (orden == "buscar") return buscar(args.size() > 2 ? args[2] : "", puerto, op).json();
  return {{"ok", false}, {"texto", "Orden desconocida"}};
}

}  // namespace

fs::path RESULTADO() { return rutas::USUARIO() / "ib_resultado.json"; }

int tarea(const std::vector<std::string>& args, const Opciones& op) {
  if (!args.empty() && args[0] == "descargar") {
    tareas::prioridad_baja();
    if (args.size() < 2) throw comun::IndexError("list index out of range");
    descargar(comun::loads(args[1]), op);
    return 0;
  }
  Json r;
  try {
    r = respuesta(args, op);
  } catch (const std::exception& e) {
    r = {{"ok", false}, {"texto", comun::cortar(e.what(), 300)}};
  }
  comun::escribir_atomico(RESULTADO(), comun::dumps_utf8(r));
  return 0;
}

int tarea(const std::vector<std::string>& args) { return tarea(args, Opciones{}); }

}  // namespace ib
