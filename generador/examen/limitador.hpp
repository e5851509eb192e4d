// CPU share limiter of the generator's task processes.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "comun/comun.hpp"

namespace generador {

using comun::Json;

// True when a share of CPU cores limits nothing: 0 or below, not a finite
// number, or from 1 up to 2 (one thread can never use more). From 2 up the
// generator evaluates on several threads, and the process as a whole is held
// to that many cores.
bool sin_limite(double tope);

// A mark: process CPU seconds and wall seconds; both empty before the first
// throttle step of a limiter that limits.
struct Marca {
  std::optional<double> cpu;
  std::optional<double> pared;
};

// The clocks and the sleep a throttle step uses. The wall clock is monotonic
// so that a clock set back never turns into a long sleep.
struct Relojes {
  std::function<double()> cpu;          // CPU seconds of the whole process, all threads
  std::function<double()> pared;        // monotonic seconds
  std::function<void(double)> dormir;   // sleeps that many seconds
};
Relojes relojes_reales();

// Keeps the CPU time of the whole process to `tope` cores' worth of wall time
// (a share of 0.5 is half a core, 3 three cores) by sleeping at its throttle
// steps. Steps may come from several threads: one at a time reads the clocks
// and sleeps, and the others wait for it at their own steps, so the whole
// process pauses.
class Limitador {
 public:
  explicit Limitador(double tope = 1.0, Relojes relojes = relojes_reales());
  Limitador(const Limitador&) = delete;
  Limitador& operator=(const Limitador&) = delete;

  double tope() const noexcept { return tope_; }
  // The last mark.
  Marca marca() const;
  // One throttle step: sleeps just long enough for the CPU time used since the
  // mark to fit the share, once at least 0.05 s of CPU has gathered.
  void frenar();

 private:
  const double tope_;
  const Relojes relojes_;
  mutable std::mutex cerrojo_;
  Marca marca_;
};

// Puts the throttle steps of `lim` before and after every backtest
// (LabGen::correr), test against chance (LabGen::azar), JSON write of the
// module (escribir) and file lock of the bank folder (CerrojoArchivo), for
// the rest of the process; nullptr leaves the steps doing nothing. A step
// never sleeps while its thread holds such a lock: the lock is taken after a
// step and a step follows its release. For a task's entry, before it starts
// any thread; `lim` must outlive every step.
void instalar_limitador(Limitador* lim);

// The setting `clave` read now, `defecto` when absent, as a number.
double tope_de_ajustes(const std::string& clave, double defecto);

}  // namespace generador
