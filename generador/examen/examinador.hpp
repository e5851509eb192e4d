// The examiner: the loop that examines the bank's pending strategies.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "generador/banco/banco.hpp"

namespace generador {

// ---------------------------------------------------------------------------
// Examiner.
// What the examiner calls; tests replace them.
struct PasosExaminador {
  // Exam of one bank strategy; NoEncontrada (generador/examen/examen.hpp) when the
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

}  // namespace generador
