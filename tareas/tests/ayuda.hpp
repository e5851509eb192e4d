// Shared by the task tests: a fresh data folder, tasks run by the built
// launcher's test task "prueba", and clean-up of every process a test started.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <deque>
#include <vector>

#include <gtest/gtest.h>

#include "pruebas/esperar.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"
#include "tareas/tareas.hpp"

namespace fs = std::filesystem;

using pruebas::hasta;

// The process has ended: gone, or a zombie nobody has collected yet.
inline bool terminado(int pid) {
  std::string stat = pruebas::leer("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  size_t p = stat.rfind(')');
  return p != std::string::npos && stat.size() > p + 2 && stat[p + 2] == 'Z';
}

// Whether the lock on `ruta` is free right now (probe without waiting).
inline bool libre(const fs::path& ruta) {
  fs::path archivo = ruta;
  archivo += ".lock";
  int fd = ::open(archivo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return ok;
}

class Tareas : public testing::Test {
 protected:
  void SetUp() override { tareas::EJECUTABLE = pruebas::exe_trivela(); }
  void TearDown() override {
    for (auto& p : procesos_) {
      p.matar();
      p.esperar();
    }
  }
  tareas::Proceso& lanzar(const std::string& clave, const tareas::Args& args, const fs::path& log = {},
                          bool esperar = false, std::optional<int> salida = std::nullopt) {
    procesos_.push_back(tareas::lanzar(clave, "prueba", args, log, esperar, salida));
    return procesos_.back();
  }
  // The steps of a task that runs until it is stopped.
  tareas::Args retenida() const { return {"esperar", (datos.ruta() / "nunca").string()}; }
  static std::string log(const std::string& clave) {
    return pruebas::leer(rutas::REGISTROS() / (clave + ".log"));
  }

  pruebas::DatosTemporales datos;

 private:
  std::deque<tareas::Proceso> procesos_;  // references stay valid
};
