// Running a program from a test: its argument list, its exit code and what it
// wrote to its output and error streams.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "pruebas/pruebas.hpp"

extern char** environ;

namespace pruebas {

Ejecucion ejecutar(const std::vector<std::string>& argumentos) {
  if (argumentos.empty()) throw std::invalid_argument("nothing to run");
  int tubo[2];
  if (pipe(tubo) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_adddup2(&acciones, tubo[1], 1);
  posix_spawn_file_actions_adddup2(&acciones, tubo[1], 2);
  posix_spawn_file_actions_addclose(&acciones, tubo[0]);
  std::vector<char*> argv;
  for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int r = posix_spawnp(&pid, argv[0], &acciones, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  close(tubo[1]);
  Ejecucion e;
  if (r != 0) {
    close(tubo[0]);
    e.codigo = 127;
    e.salida = "no se pudo ejecutar " + argumentos[0];
    return e;
  }
  char trozo[4096];
  for (ssize_t n; (n = read(tubo[0], trozo, sizeof trozo)) > 0;) e.salida.append(trozo, static_cast<size_t>(n));
  close(tubo[0]);
  int estado = 0;
  waitpid(pid, &estado, 0);
  e.codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
  return e;
}

}  // namespace pruebas
