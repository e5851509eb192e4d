// Judging a strategy by its trades: the measures of one stretch of history,
// the sampled equity curve, the score under the chosen ranking and the user's
// minimum requirements.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "comun/comun.hpp"

namespace generador {

using comun::Json;

// ---------------------------------------------------------------------------
// Score.

// The score of the measures `m` of one stretch under the ranking that
// `cfg["ranking"]` names (higher is better). Fewer trades than `min_ops` give
// -9 + ops / max(min_ops, 1) under every ranking. KeyError when `m` lacks
// "ops", "anual", "caida" or "pf" or `cfg` lacks "min_ops"; TypeError for a
// value that is not a number where one is needed.
double nota(const Json& m, const Json& cfg);

// ---------------------------------------------------------------------------
// User's minimum requirements.

// Whether the measures `m` meet the configuration's "min_ops", "min_anual",
// "min_pf", "max_caida" (strictly shallower) and, when set, "min_sqn",
// "min_ret_dd" and "min_estabilidad". KeyError for a missing main requirement
// or measure; ValueError / TypeError for a set optional requirement that is not a number.
bool pasa_filtros(const Json& m, const Json& cfg);

// One missed main requirement: its text, the measure and the requirement as given.
struct Falta {
  std::string texto;
  Json valor, requisito;
  bool operator==(const Falta&) const = default;
};

// How far the measures are from the four main requirements: the sum of the
// relative shortfalls and the missed requirements in the order annual return,
// profit factor, drawdown, trades. Measures that meet them give (0, []).
std::pair<double, std::vector<Falta>> falta_para_filtros(const Json& m, const Json& cfg);

}  // namespace generador
