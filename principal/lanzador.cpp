#include "principal/lanzador.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "comun/comun.hpp"
#include "generador/evaluacion/estrategia.hpp"
#include "generador/evaluacion/dias_ny.hpp"
#include "generador/evaluacion/ejecucion.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "principal/navegador.hpp"
#include "rutas/rutas.hpp"
#include "servidor/servidor.hpp"

namespace principal {

namespace {

int correr_tarea(const std::vector<Tarea>& tabla, const std::string& modulo, const std::vector<std::string>& args) {
  for (const auto& t : tabla) {
    if (modulo == t.modulo) return t.entrada(args);
  }
  std::cerr << "trivela: no task module named '" << modulo << "'" << std::endl;
  return 2;
}

// The server's port: TRIVELA_PUERTO when set (0: any free port), else 8710.
int puerto() {
  const char* v = std::getenv("TRIVELA_PUERTO");
  if (!v || !*v) return rutas::PUERTO;
  char* fin = nullptr;
  long p = std::strtol(v, &fin, 10);
  if (*fin != '\0' || p < 0 || p > 65535)
    throw std::runtime_error(std::string("TRIVELA_PUERTO no es un puerto válido: '") + v + "'");
  return static_cast<int>(p);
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
    int p = puerto();
    servidor::cargar();
    servidor::iniciar(p, abrir_navegador);
    // Background threads of the server may still run: end without running
    // the destructors of objects they use.
    std::fflush(nullptr);
    std::_Exit(0);
  } catch (const std::exception& e) {
    std::cerr << "trivela: " << comun::texto_error(e) << std::endl;
    return 1;
  }
}

}  // namespace principal
