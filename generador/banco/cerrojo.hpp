// The lock between processes on a file of the bank folder, kept clear of the
// CPU throttle.
#pragma once

#include <filesystem>
#include <optional>

#include "tareas/tareas.hpp"

namespace generador {

// A throttle step: may sleep to keep the process to its CPU share.
using PasoFrenoCerrojo = void (*)();
// Puts `paso` before the first file lock a thread takes and after it releases
// its last one; none until the CPU share limiter installs one. Returns the
// step it replaced.
PasoFrenoCerrojo instalar_freno_cerrojos(PasoFrenoCerrojo paso);

// True while this thread holds a CerrojoArchivo: a throttle step must not
// sleep then, or every other process waits for the lock as long.
bool cerrojo_en_mano();

// The exclusive lock between processes on `ruta` (tareas::candado on
// ruta + ".lock") from construction to destruction. The throttle step runs
// before the lock is taken and after it is released, never while it is held.
class CerrojoArchivo {
 public:
  explicit CerrojoArchivo(const std::filesystem::path& ruta);
  ~CerrojoArchivo();
  CerrojoArchivo(const CerrojoArchivo&) = delete;
  CerrojoArchivo& operator=(const CerrojoArchivo&) = delete;

  // Hands the held lock to another thread, which calls recibir() and then
  // destroys the lock: from ceder() this thread no longer counts it as held
  // (its throttle steps may sleep again), from recibir() that one does.
  void ceder();
  void recibir();

 private:
  std::optional<tareas::candado> candado_;
};

}  // namespace generador
