// The optimiser: a search of a genome's neighbourhood for a better score on
// one stretch, within a budget of distinct backtests, by a grid over one
// parameter at a time ("rejilla") or by random mutations with hill climbing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "robustez/evaluacion.hpp"

namespace robustez {

// What the optimiser and the tests built on it call, replaceable so tests can
// script scores, repeated genomes and refused mutations. Empty `mutar` and
// `clave` mean the real ones (mutar() on the module generator, the
// generator's duplicate key).
struct Ganchos {
  Evaluador evaluar;
  std::function<std::optional<Json>(const Json& x, std::optional<int> n_cambios)> mutar;
  std::function<std::string(const Json& x)> clave;

  std::optional<Json> mutado(const Json& x, std::optional<int> n_cambios = std::nullopt) const;

  // The real operations for one strategy (`lab` must outlive the result).
  static Ganchos reales(motor::Lab& lab, const Json& cfg, const std::vector<motor::Clave>& mb);
};

// The best genome found, its measures (null when it could not be run), its
// score, and the number of distinct genomes evaluated (the start included).
struct Optimizado {
  Json x;
  Json m;
  double nota = 0;
  int evaluadas = 0;
};

// The grid's factors, tried in this order on the current best genome.
inline constexpr std::array<double, 4> FACTORES_REJILLA{0.6, 0.8, 1.25, 1.6};

// Searches from genome `x` over [a, z) with at most `presupuesto` distinct
// evaluations (always at least the start). `modo` "rejilla" selects the grid,
// anything else the genetic search. The result is the start genome unless a
// candidate scored strictly higher. The genetic search also ends when a
// mutation is refused, or after max(200, 20 × presupuesto) turns in a row that
// bring no new genome. Random draws come from the module generator.
Optimizado optimizar(const Ganchos& g, const Json& x, std::int64_t a, std::int64_t z, int presupuesto = 40,
                     std::string_view modo = "genetico", std::int64_t min_ops = 30);
Optimizado optimizar(motor::Lab& lab, const Json& cfg, const Json& x, const std::vector<motor::Clave>& mb,
                     std::int64_t a, std::int64_t z, int presupuesto = 40, std::string_view modo = "genetico",
                     std::int64_t min_ops = 30);

}  // namespace robustez
