// The flat strategy map of the lab and the leverage caps.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/comun.hpp"
#include "motor/motor.hpp"

namespace generador {

using comun::Json;

// Strategy map and leverage.

// Largest leverage by asset class, and symbols whose leverage overrides their class.
inline constexpr motor::TablaFija<int, 6> APALANCAMIENTO{{{{"forex", 30},
                                                          {"materia", 10},
                                                          {"indice", 20},
                                                          {"accion", 5},
                                                          {"etf", 5},
                                                          {"cripto", 2}}}};
inline constexpr motor::TablaFija<int, 1> APALANCAMIENTO_SIMBOLO{{{{"XAUUSD", 20}}}};

// The flat strategy map the lab backtests: market, timeframe and side from
// `cfg`, exit fields from the genome `x` (kept under "gen"), sizing from `cfg`.
// KeyError for a missing required key; a "riesgo_pct" that is not a number
// throws, and so does one that is not finite and above 0 (ValueError).
Json dic(const Json& cfg, const Json& x);

// Largest leverage for the market of class `clase` and symbol `sim` (any
// value; "Y-" is ignored in the symbol); 1 for a class without a cap.
double apalancamiento(const Json& clase, const Json& sim);

}  // namespace generador
