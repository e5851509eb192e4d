// The three small operations under every robustness test: one genome's
// backtest and measures on one stretch, the score the optimiser maximises, and
// a random neighbour of a genome.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "motor/motor.hpp"
#include "robustez/azar.hpp"

namespace robustez {

using comun::Json;

// One evaluation: the measures of the stretch, or null when the genome could
// not be run (then no trades either).
struct Evaluacion {
  Json m;
  std::vector<motor::Operacion> ops;
};

// The backtest of genome `x` of the strategy configured by `cfg` on the
// markets `mb` over [a, z), measured. Any error of the evaluation gives
// (null, no trades), with no message.
Evaluacion evaluar(motor::Lab& lab, const Json& cfg, const Json& x, const std::vector<motor::Clave>& mb,
                   std::int64_t a, std::int64_t z);

// An evaluation of a genome over a stretch, as the tests call it; the real one
// is evaluar() on a fixed lab, configuration and markets.
using Evaluador = std::function<Evaluacion(const Json& x, std::int64_t a, std::int64_t z)>;
// evaluar() bound to `lab` (kept by reference: it must outlive the result), `cfg` and `mb`.
Evaluador evaluador(motor::Lab& lab, const Json& cfg, const std::vector<motor::Clave>& mb);

// The generator's default score of measures `m` with `min_ops` as the
// minimum number of trades; -99.0 for missing (null or empty) measures.
double nota(const Json& m, std::int64_t min_ops);

// The scale factors of one mutation step, drawn uniformly.
inline constexpr std::array<double, 8> FACTORES_MUTACION{0.6, 0.75, 0.85, 0.92, 1.08, 1.18, 1.33, 1.6};

// A copy of genome `x` with `n_cambios` (when set and not zero; else one or
// two, drawn) of its tunable parameters scaled in turn, each by a drawn
// factor: every pass draws a parameter then a factor, also when the move is
// refused. None when `x` has no tunable parameter or every move was refused.
// Errors of the parameter list or of a move reach the caller.
std::optional<Json> mutar(const Json& x, std::optional<int> n_cambios = std::nullopt, Rng& g = rng());

}  // namespace robustez
