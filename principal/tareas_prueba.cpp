// The test-only launcher `trivela_pruebas`: the real modules' task table plus
// the fake tasks the tests run as real processes. Built with the tests, never
// installed; CTest hands its path to the tests in TRIVELA_EXE.
#include "principal/tareas_prueba.hpp"

#include <cstdio>
#include <string_view>

#include "comun/comun.hpp"
#include "flujo/flujo.hpp"
#include "principal/lanzador.hpp"

namespace principal {

const std::vector<Tarea>& tabla_tareas_prueba() {
  static const std::vector<Tarea> tabla = {
      {"prueba", tarea_prueba},
      {"generador", tarea_generador_falso},
      {"robustez", tarea_robustez_falsa},
      {"descargar", tarea_descargar_falsa},
      {"ib", tarea_ib_falsa},
  };
  return tabla;
}

int tarea_real(const char* modulo, const std::vector<std::string>& args) {
  for (const Tarea& t : tabla_tareas())
    if (std::string_view(t.modulo) == modulo) return t.entrada(args);
  std::fprintf(stderr, "trivela: no task module named '%s'\n", modulo);
  return 2;
}

namespace {

// The flow's clock in the test launcher: time runs 240 times faster, so a
// 30-second poll takes 125 ms. The flow gives up on an exam after 8 hours of
// its clock: 2 minutes here, long enough for the examiner to start and answer
// on a machine busy with other work (at 1000 times it had under 30 s).
class RelojRapido : public flujo::Reloj {
 public:
  static constexpr double FACTOR = 240;
  double ahora() override { return inicio_ + (comun::ahora() - inicio_) * FACTOR; }
  void dormir(double segundos) override { flujo::Reloj::dormir(segundos / FACTOR); }

 private:
  double inicio_ = comun::ahora();
};

}  // namespace

}  // namespace principal

int main(int argc, char** argv) {
  static principal::RelojRapido rapido;
  flujo::instalar_reloj(&rapido);
  // The fake rows first: the launcher runs the first row of a name.
  std::vector<principal::Tarea> tabla = principal::tabla_tareas_prueba();
  const auto& reales = principal::tabla_tareas();
  tabla.insert(tabla.end(), reales.begin(), reales.end());
  return principal::lanzar(argc, argv, tabla);
}
