#include "principal/tareas_tabla.hpp"

#include "descargar/descargar.hpp"
#include "generador/generar.hpp"

namespace principal {

const std::vector<Tarea>& tabla_tareas() {
  static const std::vector<Tarea> tabla = {
      {"generador", generador::main},
      {"descargar", descargar::tarea},
  };
  return tabla;
}

}  // namespace principal
