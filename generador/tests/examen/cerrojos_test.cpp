// A CPU-limited process never sleeps while it holds a file lock of the bank
// folder: another process takes the bank and results locks at every sleep.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "generador/banco/banco.hpp"
#include "generador/banco/leer.hpp"
#include "generador/banco/escribir.hpp"
#include "generador/examen/limitador.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

using generador::Json;
namespace fs = std::filesystem;

namespace {

// Whether a second process takes both locks at once, without waiting.
bool otro_proceso_los_toma() {
  const std::string banco = generador::BANCO().string() + ".lock";
  const std::string resultados = generador::RESULTADOS().string() + ".lock";
  const pid_t hijo = ::fork();
  if (hijo == 0) {
    int ok = 1;
    for (const std::string& ruta : {banco, resultados}) {
      const int fd = ::open(ruta.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      ok = ok && fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    }
    ::_exit(ok ? 0 : 1);
  }
  int estado = 0;
  ::waitpid(hijo, &estado, 0);
  return WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
}

TEST(FrenoYCerrojos, ElExaminadorNoDuermeConUnCerrojo) {
  pruebas::DatosTemporales datos;
  generador::escribir(generador::BANCO(), Json::array({{{"id", "G00001"}}}));

  // Every clock reading finds 0.1 s more CPU used, so every throttle step at
  // a share of 0.001 sleeps; each sleep checks the locks.
  double cpu = 0, pared = 0;
  std::vector<bool> libres;
  generador::Limitador limitador(0.001, generador::Relojes{[&] { return cpu += 0.1; }, [&] { return pared; },
                                                          [&](double s) {
                                                            pared += s;
                                                            libres.push_back(otro_proceso_los_toma());
                                                          }});
  generador::instalar_limitador(&limitador);
  limitador.frenar();  // the first step only takes the mark

  // What the examiner does with the files: a result alone, a bank change, and
  // the exam's block written to both under both locks.
  generador::guardar_resultado("G00001", "reserva_pedida", "17/12/2026 10:00");
  generador::modificar_banco([](Json& b) {
    b[0]["nota"] = 1.5;
    return true;
  });
  {
    std::lock_guard<std::mutex> hilo(generador::CERROJO_R);
    generador::modificar_banco([](Json& b) {
      generador::guardar_resultado_con_cerrojo("G00001", "examen", {{"aprobado", false}});
      b[0]["examen"] = {{"aprobado", false}};
      return true;
    });
  }
  generador::instalar_limitador(nullptr);

  // Each of the three takes a step before its lock and one after it.
  EXPECT_GE(libres.size(), 6u);
  for (size_t i = 0; i < libres.size(); ++i) EXPECT_TRUE(libres[i]) << "sleep " << i << " with a lock held";
  EXPECT_EQ(generador::leer_banco()[0]["examen"]["aprobado"], false);
  EXPECT_EQ(generador::leer(generador::RESULTADOS(), nullptr)["G00001"]["reserva_pedida"], "17/12/2026 10:00");
}

}  // namespace
