#include "principal/tareas_tabla.hpp"

#include "generador/busqueda/generar.hpp"
#include "generador/examen/tarea.hpp"
#include "generador/busqueda/registro_banco.hpp"

namespace principal {

const std::vector<Tarea>& tabla_tareas() {
  static const std::vector<Tarea> tabla = {
      {"generador", generador::main},
  };
  return tabla;
}

}  // namespace principal
