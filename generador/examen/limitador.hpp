// CPU share limiter of the generator's task processes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "comun/comun.hpp"

namespace generador {

using comun::Json;

// Share of one CPU core the process may use; 1 or more, 0 or below, or not a
// finite number means no limit. Replaced by every call of limitar.
extern double TOPE_CPU;

// The last mark: process CPU seconds and wall seconds; both empty before the
// first throttle step with a share below 1.
struct Marca {
  std::optional<double> cpu;
  std::optional<double> pared;
};
extern Marca RELOJ;

// The clocks and the sleep a throttle step uses. The wall clock is monotonic
// so that a clock set back never turns into a long sleep.
struct Relojes {
  std::function<double()> cpu;          // CPU seconds of the whole process, all threads
  std::function<double()> pared;        // monotonic seconds
  std::function<void(double)> dormir;   // sleeps that many seconds
};
Relojes relojes_reales();
// Puts `r` in place for the throttle steps and returns the clocks it replaced.
Relojes instalar_relojes(Relojes r);

// True when `tope` limits nothing.
bool sin_limite(double tope);

// One throttle step: sleeps just long enough for the CPU time used since the
// mark to fit the share, once at least 0.05 s of CPU has gathered.
void frenar();

// Sets the share and, the first time in the process, puts a throttle step
// before and after every backtest (LabGen::correr), test against chance
// (LabGen::azar), JSON write of the module (escribir) and file lock of the
// bank folder (CerrojoArchivo). A step never sleeps while the thread holds
// such a lock: the lock is taken after a step and a step follows its release.
void limitar(double tope);
// True once limitar has installed the throttle steps.
bool limitado();
// The throttle step the wrapped calls run: frenar once limitar has run.
void frenar_si_limitado();

// The setting `clave` read now, `defecto` when absent, as a number.
double tope_de_ajustes(const std::string& clave, double defecto);

}  // namespace generador
