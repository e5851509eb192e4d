// The trade Monte Carlo of the robustness report: the strategy's real trades
// reordered, thinned, charged extra slippage and resampled, thousands of
// times, and judged on the worst 5 % of the outcomes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "motor/motor.hpp"
#include "robustez/azar.hpp"

namespace robustez {

using comun::Json;

// Repetitions held at a time.
inline constexpr std::int64_t LOTE_MC = 1000;
// Fewest trades the trade Monte Carlo and the chart data work on.
inline constexpr std::size_t MIN_OPS_MC = 10;

// Largest drawdown, in percent (0 or negative), of the trade contributions `r`
// taken in order from a capital of 1, which counts as the first peak.
// ValueError for an empty sequence.
double _caida(std::span<const double> r);

// The five collections of the experiments, `n` values each, in draw order.
struct MuestrasMc {
  std::vector<double> caidas;            // largest drawdowns of shuffled orders
  std::vector<double> saltando;          // annual returns with each trade skipped at 10 %
  std::vector<double> desliz;            // annual returns with extra slippage
  std::vector<double> remuestreo_anual;  // annual returns of resampled sequences
  std::vector<double> remuestreo_caida;  // largest drawdowns of resampled sequences
};

// The experiments on the contributions `r` (at least one) over `anos` years,
// `n` repetitions in batches of LOTE_MC, the slippage uniform in [0, 2·coste).
MuestrasMc muestras_mc(const std::vector<double>& r, double anos, std::int64_t n, double coste, Rng& g);

// The 5th percentiles of the five collections, unrounded.
struct PercentilesMc {
  double caida_95 = 0, saltando_p5 = 0, desliz_p5 = 0, remuestreo_anual_p5 = 0, remuestreo_caida_95 = 0;
};
PercentilesMc percentiles_mc(const MuestrasMc& m);

// The reference annual return: `base` when given and not 0, else the compound
// annual return of the real order of `r` over `anos` years.
double referencia_mc(const std::vector<double>& r, double anos, std::optional<double> base);

// The pass rule: the shuffled drawdowns no deeper than max(2.5 × caida_real,
// -40), the thinned and the slipped returns at least half of `ref`, the
// resampled returns above 0 and their drawdowns above -40.
bool aprueba_mc(const PercentilesMc& p, double caida_real, double ref);

// The test on the trades `ops` of a stretch of `anos` years: map ok,
// caida_real, caida_95, remuestreo_anual_p5, remuestreo_caida_95,
// anual_saltando_10pct_p5, anual_desliz_p5, repeticiones; with fewer than
// MIN_OPS_MC trades {ok: false, motivo: "pocas operaciones"}, drawing nothing.
Json montecarlo_operaciones(const std::vector<motor::Operacion>& ops, double anos, std::int64_t n = 8000,
                            double coste = 0.0005, std::optional<double> base = std::nullopt, Rng& g = rng());

}  // namespace robustez
