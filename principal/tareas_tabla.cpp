#include "principal/tareas_tabla.hpp"

#include "cartera/cartera.hpp"
#include "descargar/descargar.hpp"
#include "flujo/flujo.hpp"
#include "generador/generador.hpp"
#include "ib/ib.hpp"
#include "robustez/robustez.hpp"

namespace principal {

const std::vector<Tarea>& tabla_tareas() {
  static const std::vector<Tarea> tabla = {
      {"generador", generador::main},
      {"robustez", robustez::tarea},
      {"cartera", cartera::tarea},
      {"flujo", flujo::tarea},
      {"descargar", descargar::tarea},
      {"ib", ib::tarea},
  };
  return tabla;
}

}  // namespace principal
