// Several processes, each with two threads, save results and bank entries at
// once: every update survives. The test program runs copies of itself as the
// workers (the disabled test below, chosen by a filter and an environment variable).
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <thread>
#include <vector>

#include "generador/generador.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace generador {
namespace {

using comun::Json;

constexpr int PROCESOS = 4;
constexpr int VUELTAS = 100;
constexpr const char* TRABAJADOR = "TRIVELA_PRUEBA_TRABAJADOR";

// The padding keeps the ids apart: process 2, turn 7 gives "G20007". With one digit for the
// process and four for the turn, the text fits the buffer.
std::string id_de(int proceso, int vuelta) {
  char b[16];
  snprintf(b, sizeof b, "G%d%04d", proceso, vuelta);
  return b;
}

// The prefix keeps this out of normal runs. It needs the variable that the parent sets, and stops
// at once without it.
TEST(BancoProcesos, DISABLED_Trabajador) {
  const char* n = getenv(TRABAJADOR);
  ASSERT_NE(n, nullptr);
  int p = atoi(n);
  std::thread resultados([p] {
    // All turns write to the same record, under k0 to k99, so an update built on an outdated copy
    // would lose keys written before it.
    for (int i = 0; i < VUELTAS; ++i) guardar_resultado(id_de(p, 0), "k" + std::to_string(i), i);
  });
  for (int i = 0; i < VUELTAS; ++i) {
    // A std::mutex only orders threads of its own process; it cannot keep the other workers out of
    // the bank file.
    std::lock_guard<std::mutex> hilo(CERROJO_R);
    modificar_banco([&](Json& b) {
      b.push_back({{"id", id_de(p, i)}, {"curva", Json::array()}});
      return true;
    });
  }
  resultados.join();
}

TEST(BancoProcesos, NadaSePierde) {
  pruebas::DatosTemporales datos;
  std::vector<pid_t> hijos;
  for (int p = 1; p <= PROCESOS; ++p) {
    std::string entorno = std::string(TRABAJADOR) + "=" + std::to_string(p);
    std::vector<std::string> env{entorno};
    // An inherited value is dropped so that the worker finds just one, its own number.
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind(TRABAJADOR, 0) != 0) env.push_back(*e);
    // These pointers refer to the strings in `env`, which must stay alive and unchanged until the
    // spawn; the list has to end in a null pointer.
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe", filtro = "--gtest_filter=BancoProcesos.DISABLED_Trabajador",
                tambien = "--gtest_also_run_disabled_tests";
    char* argv[] = {exe.data(), filtro.data(), tambien.data(), nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
    hijos.push_back(pid);
  }
  // Waiting starts only after all workers have been launched, so that they overlap. A failed check
  // inside a worker gives a nonzero exit status and is noticed here.
  for (pid_t pid : hijos) {
    int estado = 0;
    ASSERT_EQ(waitpid(pid, &estado, 0), pid);
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << "worker " << pid;
  }

  Json r = leer(RESULTADOS(), nullptr);
  std::set<std::string> ids;
  for (const Json& e : leer(BANCO(), nullptr)) ids.insert(e["id"].get<std::string>());
  for (int p = 1; p <= PROCESOS; ++p) {
    for (int i = 0; i < VUELTAS; ++i) {
      EXPECT_EQ(r[id_de(p, 0)]["k" + std::to_string(i)], i);
      EXPECT_TRUE(ids.count(id_de(p, i))) << id_de(p, i);
    }
  }
  // 4 processes by 100 turns gives 400 different ids.
  EXPECT_EQ(ids.size(), size_t{PROCESOS * VUELTAS});
  std::set<std::string> archivos;  // no temporary file left behind
  for (const auto& e : fs::directory_iterator(BASE())) archivos.insert(e.path().filename());
  EXPECT_EQ(archivos, (std::set<std::string>{"banco.json", "banco.json.lock", "resultados.json",
                                             "resultados.json.lock"}));
}

}  // namespace
}  // namespace generador
