#include "principal/lanzador.hpp"

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "comun/comun.hpp"
#include "generador/evaluacion/estrategia.hpp"
#include "generador/generador.hpp"
#include "generador/evaluacion/dias_ny.hpp"
#include "generador/evaluacion/ejecucion.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "principal/navegador.hpp"
#include "rutas/rutas.hpp"
#include "servidor/servidor.hpp"
#include "tareas/tareas.hpp"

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

// Ctrl+C in the terminal (SIGINT), a plain kill (SIGTERM) and the terminal
// closing (SIGHUP) end the server as the action "salir" does, tasks and all;
// left to their default they would end the server alone and leave its tasks
// running. The signals are blocked here, before any thread starts, so every
// thread inherits the block and only the waiting thread takes them. (Tasks
// start with an empty mask: they stay stoppable.)
void apagar_con_senales() {
#ifndef _WIN32
  sigset_t senales;
  sigemptyset(&senales);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&senales, s);
  if (pthread_sigmask(SIG_BLOCK, &senales, nullptr) != 0) return;
  std::thread([senales] {
    for (;;) {
      int senal = 0;
      if (sigwait(&senales, &senal) == 0) servidor::apagar();
    }
  }).detach();
#endif
}

// A task started for a process that is gone (a workflow's generator whose
// workflow was killed) ends: the generator through its stop file, as the
// user's "parar" asks it, finishing its generation; any other task at once.
void ligar_al_dueno(const std::string& modulo) {
  tareas::al_irse_el_dueno([modulo] {
    if (modulo == "generador") comun::escribir_atomico(generador::PARAR(), "");
    else std::raise(SIGTERM);
  });
}

// What killed writers left half-written: removed at every start of the server
// and of a task, so no folder of the data folder fills up with them. A failure
// never stops the start.
void sin_temporales_muertos() {
  try {
    tareas::borrar_temporales_muertos();
  } catch (const std::exception&) {
  }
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
      sin_temporales_muertos();
      ligar_al_dueno(args[1]);
      return correr_tarea(tabla, args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    }
    if (!args.empty()) {
      std::cerr << "trivela: unknown argument '" << args[0] << "' (use no argument, or --tarea MODULE ARGS...)"
                << std::endl;
      return 2;
    }
    int p = puerto();
    apagar_con_senales();
    sin_temporales_muertos();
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
