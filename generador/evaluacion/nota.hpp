// The score of a stretch's measures under the chosen ranking.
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

// Score.

// The score of the measures `m` of one stretch under the ranking that
// `cfg["ranking"]` names (higher is better). Fewer trades than `min_ops` give
// -9 + ops / max(min_ops, 1) under every ranking. KeyError when `m` lacks
// "ops", "anual", "caida" or "pf" or `cfg` lacks "min_ops"; TypeError for a
// value that is not a number where one is needed.
double nota(const Json& m, const Json& cfg);

}  // namespace generador
