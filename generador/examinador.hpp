// CPU share limiter of the generator's task processes, the confidence mark of
// a bank strategy, the reserve test and the examiner.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "generador/banco.hpp"

namespace generador {

// ---------------------------------------------------------------------------
// CPU share limiter.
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
// (LabGen::azar) and JSON write of the module (escribir).
void limitar(double tope);
// True once limitar has installed the throttle steps.
bool limitado();
// The throttle step the wrapped calls run: frenar once limitar has run.
void frenar_si_limitado();

// A throttle step when made and another when it goes out of scope normally;
// when an exception leaves the scope the second step is skipped. Put at the
// top of LabGen::correr and LabGen::azar, so every caller, other lab
// operations included, goes through it.
class FrenoCpu {
 public:
  FrenoCpu() : excepciones_(std::uncaught_exceptions()) { frenar_si_limitado(); }
  ~FrenoCpu() {
    if (std::uncaught_exceptions() == excepciones_) frenar_si_limitado();
  }
  FrenoCpu(const FrenoCpu&) = delete;
  FrenoCpu& operator=(const FrenoCpu&) = delete;

 private:
  int excepciones_;
};

// The setting `clave` read now, `defecto` when absent, as a number.
double tope_de_ajustes(const std::string& clave, double defecto);

// ---------------------------------------------------------------------------
// Confidence mark.
// The confidence mark of bank record `x`: {nota, color, motivo, provisional,
// faltan}. `res` is the strategy's object in resultados.json; when none, the
// results file is read for the record's id. Reads nothing else, changes nothing.
Json confianza(const Json& x, const std::optional<Json>& res = std::nullopt);

// ---------------------------------------------------------------------------
// Reserve test.
// The single reserve test of bank strategy `ident`, within INTENTOS_RESERVA
// attempts a calendar month for the whole bank (the month and the times
// written are local times of `ahora`, seconds since the epoch). Returns
// quietly when the month is used up or the strategy already has its block;
// NoEncontrada when the id is not in the bank. Appends the engine's row to
// reserva.jsonl in the bank folder.
void reserva(const std::string& ident, const std::function<double()>& ahora = comun::ahora);

// ---------------------------------------------------------------------------
// Examiner.
// What the examiner calls; tests replace them.
struct PasosExaminador {
  // Exam of one bank strategy; NoEncontrada (generador/examen.hpp) when the
  // id is no longer in the bank, which the examiner ignores.
  std::function<void(const std::string& ident)> examen;
  std::function<void(const std::string& ident)> postexamen;  // after-exam steps of an approved one
  std::function<void()> archivar_probadas;                   // moves fully tested ones out of the bank
  std::function<void(double segundos)> dormir;
  std::function<void(const std::string& linea)> imprimir;    // one log line, flushed
};
// The production steps (those not built yet report that they are not available).
PasosExaminador pasos_reales();

// One examiner cycle on a fresh read of the bank; returns the seconds to sleep
// before the next one (30 when nothing was pending, 1 after an exam).
double ciclo_examinador(const PasosExaminador& pasos);
// Prints the start line and runs cycles for `ciclos` cycles (none: without end).
void examinador(const PasosExaminador& pasos = pasos_reales(), std::optional<long> ciclos = std::nullopt);

// ---------------------------------------------------------------------------
// Task entry.
// The job the task words `args` ask for: {"examinador"}, {"examen", id},
// {"reserva", id} or {"generar"}. Words are compared whole, case-sensitively.
std::vector<std::string> trabajo_de(const std::vector<std::string>& args);

}  // namespace generador
