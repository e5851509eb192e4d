// The test-only launcher `trivela_pruebas`: the real modules' task table plus
// the fake tasks the tests run as real processes. Built with the tests, never
// installed; CTest hands its path to the tests in TRIVELA_EXE.
#include "principal/tareas_prueba.hpp"

#include "principal/lanzador.hpp"

namespace principal {

const std::vector<Tarea>& tabla_tareas_prueba() {
  static const std::vector<Tarea> tabla = {
      {"prueba", tarea_prueba},
      {"generador", falsa_generador},
  };
  return tabla;
}

}  // namespace principal

int main(int argc, char** argv) {
  // The first row named after the module runs: the fakes come first.
  std::vector<principal::Tarea> tabla = principal::tabla_tareas_prueba();
  const auto& reales = principal::tabla_tareas();
  tabla.insert(tabla.end(), reales.begin(), reales.end());
  return principal::lanzar(argc, argv, tabla);
}
