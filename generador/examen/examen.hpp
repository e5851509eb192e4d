// The exam of a bank strategy on its blind stretch.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "comun/comun.hpp"

namespace generador {

using comun::Json;

// ---------------------------------------------------------------------------
// Blind-stretch exam.

// The exam's failure for a strategy id that is not (or no longer) in the bank;
// nothing was stored. Its kind is "NoEncontrada".
class NoEncontrada : public comun::ErrorPy {
 public:
  explicit NoEncontrada(const std::string& ident);
};

// What the exam measured on the blind stretch.
struct Examinado {
  Json ciegas;                     // measures of the blind trades
  Json doble;                      // measures of the blind stretch with doubled costs
  std::vector<double> r;           // net contributions of the blind trades, in order
  std::optional<double> mercado;   // buy-and-hold return; none for a short strategy
  double p = 1.0;                  // test against chance of the blind trades
  Json robusto;                    // robust bank, or {"fallos": ["sin operaciones"]}
};

// (positive parts, result of the last part) of the blind results `r`: four
// consecutive parts, the longer ones first, each judged by its sum of
// ln(1 + result); (0, -1) with fewer than 4 results.
std::pair<int, double> partes_ciegas(const std::vector<double>& r);

// The criteria [[text, verdict], ...] of the exam of a strategy on timeframe
// `tf`: ten, or nine on a minute timeframe (no buy-and-hold comparison).
Json criterios_examen(const Examinado& x, const std::string& tf);

// The exam block: "hora", "criterios", "aprobado", "p", "mercado", "robusto"
// (without "por_ano") and "por_ano".
Json bloque_examen(const Examinado& x, const std::string& tf);

// Examines strategy `ident`: the breakeven adjustment first (a failure of it
// is printed as "(breakeven no ajustado en <id>: <kind: message>)" and the
// exam goes on), then the blind stretch of the strategy as the bank holds it.
// The block goes to resultados.json and then, under the bank's lock, to the
// strategy's record in banco.json. NoEncontrada when the id is not in the bank
// (then neither file changes); every other failure reaches the caller.
void examen(const std::string& ident);

}  // namespace generador
