// Support of the tests of the user's lists (workflows, portfolios, journal):
// the GET routes of the real server, and task records that stand for
// a task that has just been started.
#pragma once

#include <string>
#include <vector>

#include "rutas/rutas.hpp"
#include "servidor/tests/ayuda.hpp"
#include "tareas/tareas.hpp"

namespace prueba_servidor {

// The body of a GET route that answers 200.
inline Json leer_ruta(ServidorDePrueba& srv, const std::string& objetivo) {
  auto r = srv.get(objetivo);
  EXPECT_EQ(r.estado, 200) << objetivo << " " << r.cuerpo;
  return comun::loads(r.cuerpo);
}

// A live record of task `clave` with `args`: this test process stands for the
// task, as the real start writes its record before it returns.
inline void tarea_viva(const std::string& clave, const std::vector<std::string>& args) {
  tareas::registrar_propia(clave, clave, tareas::Args(args));
}
inline void sin_tarea(const std::string& clave) { fs::remove(rutas::TAREAS() / (clave + ".json")); }

}  // namespace prueba_servidor
