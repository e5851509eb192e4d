// Judging a strategy by its trades: the measures of one stretch of history,
// the sampled equity curve, the score under the chosen ranking and the user's
// minimum requirements.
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

// ---------------------------------------------------------------------------
// Equity curve.

// At most `n` points [UTC date "YYYY-MM-DD" of the exit, compound return in %
// to 2 decimals] of the equity curve of `ops`, net results compounded as they
// are: every trade when there are no more than `n`, else `n` trades evenly
// spread from the first to the last. ValueError for a negative `n`.
Json curva(std::span<const motor::Operacion> ops, std::int64_t n = 160);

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
