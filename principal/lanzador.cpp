#include "principal/lanzador.hpp"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "comun/comun.hpp"
#include "generador/evaluacion/estrategia.hpp"
#include "generador/evaluacion/dias_ny.hpp"
#include "generador/evaluacion/ejecucion.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "rutas/rutas.hpp"

namespace principal {

namespace {

int correr_tarea(const std::vector<Tarea>& tabla, const std::string& modulo, const std::vector<std::string>& args) {
  for (const auto& t : tabla) {
    if (modulo == t.modulo) return t.entrada(args);
  }
  std::cerr << "trivela: no task module named '" << modulo << "'" << std::endl;
  return 2;
}

}  // namespace

int lanzar(int argc, char** argv, const std::vector<Tarea>& tabla) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    rutas::iniciar();
    // Every backtest of this process runs the generator's execution model.
    generador::instalar();
    if (!args.empty() && args[0] == "--tarea") {
      // Task output goes to a log that the interface reads while the task runs.
      std::setvbuf(stdout, nullptr, _IOLBF, 0);
      if (args.size() < 2) {
        std::cerr << "trivela: --tarea needs a module name" << std::endl;
        return 2;
      }
      return correr_tarea(tabla, args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    }
    if (!args.empty()) {
      std::cerr << "trivela: unknown argument '" << args[0] << "' (use no argument, or --tarea MODULE ARGS...)"
                << std::endl;
      return 2;
    }
    std::cout << rutas::NOMBRE << " " << rutas::VERSION << " · datos en " << rutas::USUARIO().string() << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "trivela: " << comun::texto_error(e) << std::endl;
    return 1;
  }
}

}  // namespace principal
