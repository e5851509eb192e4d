// The data of the interface's Monte Carlo charts for one strategy: a fan of
// resampled equity curves with its 5-50-95 % band, histograms of shuffled-order
// drawdowns and resampled annual returns, and a few summary figures. Each call
// draws from its own generator seeded 7, so the same trades give the same charts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "comun/comun.hpp"
#include "robustez/estadistica.hpp"

namespace robustez {

using comun::Json;

// The chart generator's seed.
inline constexpr std::uint64_t SEMILLA_GRAFICO = 7;

// The trade counts, from 0 to N, at which curves are reported: min(N + 1,
// `puntos`) points evenly spaced as linspace lays them out, truncated to
// integers, repeats dropped.
std::vector<std::int64_t> puntos_muestra(std::int64_t N, std::int64_t puntos);

// Share in percent, to 1 decimal, of the annual returns that are 0 or below
// (an empty sample gives 0.0).
double pierde(const std::vector<double>& anuales);

// A histogram as the interface reads it: cuentas, bordes (to 2 decimals).
Json histograma_json(const Histograma& h);

// The chart data of strategy `ident` from its trade contributions `r` over
// [ta, tr): map ok, id, operaciones, simulaciones, x, real, lineas, banda (keys
// "5", "50", "95"), caidas, caida_real, caida_p5, anuales, anual_real,
// anual_p5, anual_p50, pierde, desde, hasta. With fewer than MIN_OPS_MC trades
// {ok: false, texto: "Pocas operaciones para un Montecarlo."}.
Json datos_montecarlo(const std::string& ident, const std::vector<double>& r, std::int64_t ta, std::int64_t tr,
                      std::int64_t n = 8000, std::int64_t lineas = 60, std::int64_t puntos = 120);

// Loads strategy `ident` with cargar(), backtests it from its start to the
// start of its reserve and gives datos_montecarlo() of its trades. Holds
// generador::CERROJO() from the loading to the end of the backtest, so it is
// safe in the server's threads. Errors of the loading or the run pass through.
Json montecarlo_visual(const std::string& ident, std::int64_t n = 8000, std::int64_t lineas = 60,
                       std::int64_t puntos = 120);

}  // namespace robustez
