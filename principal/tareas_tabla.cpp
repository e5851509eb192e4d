#include "principal/tareas_tabla.hpp"

namespace principal {

const std::vector<Tarea>& tabla_tareas() {
  static const std::vector<Tarea> tabla = {};
  return tabla;
}

}  // namespace principal
