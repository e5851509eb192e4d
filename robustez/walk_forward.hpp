// The walk-forward test (re-optimise on each inner stretch, run the result
// untouched on the outer stretch that follows, judge the outer stretches
// joined) and its matrix over step counts × outer shares.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "robustez/optimizador.hpp"

namespace robustez {

// One step's stretches in nanoseconds, and the inner optimisation's minimum
// number of trades.
struct Ventana {
  std::int64_t ini, fin_d, fin_f;  // inner [ini, fin_d), outer [fin_d, fin_f)
  std::int64_t min_ops;
};

// The steps of a walk-forward over [ta, tr): the bounds are worked in doubles
// (the start promoted, then plus the inner length, then plus k outer lengths)
// and truncated; min_ops scales 30 trades to the inner stretch's share of the
// history, never below 5. ValueError when `tramos` is below 1.
std::vector<Ventana> ventanas_wf(std::int64_t ta, std::int64_t tr, int tramos, double fuera, bool anclado);

// The pass rule: joined outer measures present, their "anual" above 0, WFE
// at least 0.5, winning share at least 0.6 and joined "pf" at least 1.2.
bool aprueba_wf(const Json& unido, double wfe, double ganadores);

// The walk-forward of genome `x` over [ta, tr): map ok, tramos (one row per
// step: tramo, dentro, fuera, desde, hasta), fuera (the joined outer measures
// or null), wfe, tramos_ganadores, dentro_medio. Errors other than a failed
// evaluation reach the caller.
Json walk_forward(const Ganchos& g, const Json& x, std::int64_t ta, std::int64_t tr, int tramos = 5,
                  double fuera = 0.25, int presupuesto = 25, bool anclado = false);
Json walk_forward(motor::Lab& lab, const Json& cfg, const Json& x, const std::vector<motor::Clave>& mb,
                  std::int64_t ta, std::int64_t tr, int tramos = 5, double fuera = 0.25, int presupuesto = 25,
                  bool anclado = false);

// ---------------------------------------------------------------------------
// Matrix.

inline const std::vector<int> TRAMOS_MATRIZ{3, 5, 7, 10};
inline const std::vector<double> FUERAS_MATRIZ{0.15, 0.2, 0.25, 0.3};

// One walk-forward of the matrix: its result for a step count and an outer share.
using PasoMatriz = std::function<Json(int tramos, double fuera)>;

// The cell key, e.g. "5×25%": the outer share × 100 truncated.
std::string clave_celda(int tramos, double fuera);

// Runs `paso` for every step count × outer share, row by row, writing one
// flushed line per cell to `salida`; map ok (some 3 × 3 block of adjacent
// cells passed whole), aprobadas, total, detalle (cell key -> [ok, wfe, joined
// outer "anual" or null]). Nothing is caught.
Json matriz_wf(const PasoMatriz& paso, std::ostream& salida, const std::vector<int>& tramos = TRAMOS_MATRIZ,
               const std::vector<double>& fueras = FUERAS_MATRIZ);
Json matriz_wf(const Ganchos& g, const Json& x, std::int64_t ta, std::int64_t tr, std::ostream& salida,
               int presupuesto = 15, const std::vector<int>& tramos = TRAMOS_MATRIZ,
               const std::vector<double>& fueras = FUERAS_MATRIZ);

}  // namespace robustez
