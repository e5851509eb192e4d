// Fake tasks of the market data modules, for the server's download and
// Interactive Brokers tests. Each plays a script that the test wrote in the
// data folder, and runs the real task when there is none:
//   "descargar": falsas/descargar.txt
//   "ib":        falsas/ib_<order>.txt (order: the first argument)
// Before playing, the task appends its arguments as one JSON line to
// falsas/<module>.args. Script steps, one a line:
//   hechos N         "hechos" N (and "en_marcha") in the download status file
//   responder TEXT   TEXT as the whole Interactive Brokers answer file
//   eco              {"ok": true, "args": [the arguments]} as the answer file
//   esperar NAME     wait until falsas/NAME exists (the test releases the task)
//   dormir SECONDS | salir CODE
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "comun/comun.hpp"
#include "descargar/descargar.hpp"
#include "ib/ib.hpp"
#include "principal/tareas_prueba.hpp"
#include "rutas/rutas.hpp"

namespace principal {

namespace {

int jugar(const std::string& modulo, const std::string& guion, const std::vector<std::string>& args) {
  std::ifstream f(rutas::USUARIO() / "falsas" / guion);
  if (!f) return tarea_real(modulo.c_str(), args);
  comun::Json lista(args);
  comun::anexar_linea(rutas::USUARIO() / "falsas" / (modulo + ".args"), comun::dumps_utf8(lista));
  for (std::string linea; std::getline(f, linea);) {
    size_t blanco = linea.find(' ');
    std::string paso = linea.substr(0, blanco), resto = blanco == std::string::npos ? "" : linea.substr(blanco + 1);
    if (paso == "hechos") {
      // Keeps what the server wrote at the start (the total, the series under way).
      comun::Json e = comun::leer_json_o(descargar::ESTADO(), comun::Json::object());
      if (!e.is_object()) e = comun::Json::object();
      e["en_marcha"] = true;
      e["hechos"] = std::stoi(resto);
      comun::escribir_atomico(descargar::ESTADO(), comun::dumps_utf8(e));
    } else if (paso == "responder")
      comun::escribir_atomico(ib::RESULTADO(), resto);
    else if (paso == "eco")
      comun::escribir_atomico(ib::RESULTADO(), comun::dumps_utf8(comun::Json{{"ok", true}, {"args", lista}}));
    else if (paso == "dormir")
      std::this_thread::sleep_for(std::chrono::duration<double>(std::stod(resto)));
    else if (paso == "esperar") {
      if (!esperar_archivo((rutas::USUARIO() / "falsas" / resto).string())) return 4;
    } else if (paso == "salir")
      return std::stoi(resto);
  }
  return 0;
}

}  // namespace

int tarea_descargar_falsa(const std::vector<std::string>& args) { return jugar("descargar", "descargar.txt", args); }

int tarea_ib_falsa(const std::vector<std::string>& args) {
  return jugar("ib", "ib_" + (args.empty() ? std::string() : args[0]) + ".txt", args);
}

}  // namespace principal
