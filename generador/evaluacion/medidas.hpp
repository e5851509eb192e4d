// Judging a strategy by its trades: the measures of one stretch of history.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "comun/comun.hpp"
#include "motor/motor.hpp"

namespace generador {

using comun::Json;

// Nanoseconds in a day: the width of the daily buckets of the measures.
inline constexpr std::int64_t DIA_NS = 86400000000000;

// ---------------------------------------------------------------------------
// Measures of a stretch.

// The measures of the trades `o` (in backtest order) of the stretch [a, b):
// the engine's measures ("ops", "anual", "pf", "caida", "total", "anos";
// only the first four without trades) followed by "ret_dd", "sqn", "sharpe",
// "sortino", "estabilidad", "ulcer", "esperanza", "aciertos", "ratio_gp",
// "perdidas_seguidas", "exposicion", "bajo_agua_dias", "sqn_r" and
// "r_esperado" (all null with fewer than 2 trades). Every net result below
// -0.99 counts as -0.99. `Rs`, the trades' results in R, feeds the last two
// only when it has one value per trade. ValueError when b < a.
Json estadisticas(std::span<const motor::Operacion> o, std::int64_t a, std::int64_t b,
                  std::optional<std::span<const double>> Rs = std::nullopt);

// Backtest of strategy `c` on the members `mb` over [a, b) with the lab's
// correr (its defaults), measured: (measures, trades).
std::pair<Json, std::vector<motor::Operacion>> medir_tramo(motor::Lab& lab, const Json& c,
                                                            const std::vector<motor::Clave>& mb, std::int64_t a,
                                                            std::int64_t b);

}  // namespace generador
