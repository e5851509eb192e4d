#include "principal/tareas_tabla.hpp"

#include "generador/generar.hpp"

namespace principal {

// Test aid (tarea_prueba.cpp): real task processes for the tests of the task module.
int tarea_prueba(const std::vector<std::string>& args);

const std::vector<Tarea>& tabla_tareas() {
  static const std::vector<Tarea> tabla = {
      {"prueba", tarea_prueba},
      {"generador", generador::main},
  };
  return tabla;
}

}  // namespace principal
