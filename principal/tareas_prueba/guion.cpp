// Fake tasks of real modules: the task of module M with first argument A runs
// the script that the test wrote in the data folder as falsas/M_A.txt (no
// argument: falsas/M_.txt), one step of the task "prueba" a line: the step's
// name, a blank and its one argument ("dormir 30", "decir en marcha",
// "salir 3"); "anexar" takes a path and a text ("anexar /tmp/x hola").
// Without a script the real module runs.
#include <fstream>
#include <string>
#include <vector>

#include "generador/generador.hpp"
#include "principal/tareas_prueba.hpp"
#include "rutas/rutas.hpp"

namespace principal {

namespace {

int guion_o(const std::string& modulo, const std::vector<std::string>& args, EntradaTarea real) {
  auto ruta = rutas::USUARIO() / "falsas" / (modulo + "_" + (args.empty() ? "" : args[0]) + ".txt");
  std::ifstream f(ruta);
  if (!f) return real(args);
  std::vector<std::string> pasos;
  for (std::string linea; std::getline(f, linea);) {
    if (linea.empty()) continue;
    size_t blanco = linea.find(' ');
    pasos.push_back(linea.substr(0, blanco));
    if (blanco == std::string::npos) continue;
    std::string resto = linea.substr(blanco + 1);
    if (pasos.back() == "anexar") {
      size_t b = resto.find(' ');
      pasos.push_back(resto.substr(0, b));
      resto = b == std::string::npos ? "" : resto.substr(b + 1);
    }
    pasos.push_back(resto);
  }
  return tarea_prueba(pasos);
}

}  // namespace

int falsa_generador(const std::vector<std::string>& args) { return guion_o("generador", args, generador::main); }

}  // namespace principal
