// The breakeven trigger a strategy may adopt on its election stretch just before
// its exam, and the storage of result blocks the exam shares.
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

}  // namespace generador
