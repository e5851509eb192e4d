// The user's minimum requirements on a stretch's measures.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "comun/comun.hpp"

namespace generador {

using comun::Json;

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
