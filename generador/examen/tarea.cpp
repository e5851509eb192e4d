// The module's task entry: the launcher runs it for "--tarea generador WORDS...".

#include "generador/examen/tarea.hpp"

#include "generador/examen/examen.hpp"
#include "generador/examen/breakeven.hpp"
#include "generador/examen/examinador.hpp"
#include "generador/examen/limitador.hpp"
#include "generador/examen/confianza.hpp"
#include "generador/examen/reserva.hpp"
#include "generador/banco/banco.hpp"
#include "generador/busqueda/generar.hpp"
#include "generador/busqueda/registro_banco.hpp"
#include "tareas/tareas.hpp"

#include <memory>

namespace generador {

std::vector<std::string> trabajo_de(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "examinador") return {"examinador"};
  if (args.size() >= 2 && (args[0] == "examen" || args[0] == "reserva")) return {args[0], args[1]};
  return {"generar"};
}

namespace {

// The limiter of the task process: its throttle steps are installed before
// the job starts any thread, and it lives until the process ends (a later
// call of main, in a test, installs its own first).
void limitar_tarea(double tope) {
  static std::unique_ptr<Limitador> limitador;
  auto nuevo = std::make_unique<Limitador>(tope);
  instalar_limitador(nuevo.get());
  limitador = std::move(nuevo);
}

}  // namespace

int main(const std::vector<std::string>& args) {
  tareas::prioridad_baja();
  // Temporaries of writers killed before their rename would pile up, each as
  // big as the bank.
  comun::borrar_temporales_huerfanos(BASE());
  const std::vector<std::string> t = trabajo_de(args);
  if (t[0] == "examinador") {
    limitar_tarea(tope_de_ajustes("cpu_examinador", 0.6));
    examinador();
    return 0;
  }
  // The generator's own share, as the settings hold it when the task starts:
  // the CPU the process may use and the loop's evaluation workers.
  const double cpu = tope_de_ajustes("cpu_generador", 1.0);
  limitar_tarea(cpu);
  if (t[0] == "examen") {
    examen(t[1]);
  } else if (t[0] == "reserva") {
    reserva(t[1]);
  } else {
    OpcionesGenerar op;
    op.hilos = hilos_de(cpu);
    generar(op);
  }
  return 0;
}

}  // namespace generador
