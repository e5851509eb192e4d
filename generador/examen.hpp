// The exam of a bank strategy on its blind stretch, and the breakeven trigger
// it may adopt on its election stretch just before.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "comun/comun.hpp"

namespace generador {

using comun::Json;

// The first record of the bank list `banco` whose "id" is `ident`, or null.
Json* registro_en(Json& banco, const std::string& ident);

// Stores a result block under `clave` for `ident`: in the results file, then in
// the bank record when the strategy is still in the bank (under its file lock).
void guardar_bloque(const std::string& ident, const std::string& clave, const Json& bloque);

// ---------------------------------------------------------------------------
// Breakeven adjustment.

// The triggers tried, in multiples of the risk, in this order (1, 2 and 3 stay
// whole numbers when stored).
const Json& BE_PRUEBA();

// Every trigger tried stays strictly below this ceiling: with a fixed exit
// ("salida" "fija") and a non-zero target "tp" and stop "stop", the target in
// multiples of the risk, which is "tp" itself (the target lies "tp" stop
// distances from the entry); otherwise 99. TypeError for a non-number tp.
double techo_breakeven(const Json& gen);
// The members of BE_PRUEBA below `techo`, in order; with none, half the
// ceiling to 2 decimals.
Json candidatos_breakeven(double techo);

// Before the exam of strategy `ident`: when its genome has no breakeven and no
// trailing stop, tries the candidate triggers on the election stretch, scored
// with the ranking "nota" of config.json. The best one, when it scores strictly
// better than the strategy as it is, is adopted: the bank record gets the new
// genome, its rules, its election and blind measures over the old ones and
// "breakeven_ajustado" (also kept in resultados.json), and that record is
// returned: {"valor", "hora", "nota_sin", "nota_con"}. Otherwise "breakeven_probado" goes to resultados.json and none is
// returned; none also when the id is not in the bank or the strategy is not
// tried. The bank is rewritten under its lock. Catches nothing.
std::optional<Json> ajustar_breakeven(const std::string& ident);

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
