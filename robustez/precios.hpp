// The price Monte Carlo: the strategy's backtest repeated on histories whose
// every candle was moved at random by about a tenth of its ATR.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "generador/generador.hpp"
#include "motor/motor.hpp"
#include "robustez/azar.hpp"

namespace robustez {

using comun::Json;

// A copy of the bar arrays `D` (same times and volume, indicators computed
// anew) whose candles are each scaled by (1 + z), z a normal draw of standard
// deviation `ruido` times the candle's ATR over its close; high and low are
// then widened to cover the new open and close. The undefined first ATR
// values take the median of the defined ones. One draw per candle, in order.
motor::DatosPtr alterar(const motor::Datos& D, double ruido, Rng& g);

// The verdict over the annual returns of the repetitions that produced
// measures: map ok, repeticiones, ganadoras, mediana, p5. ok needs a win share
// of at least 0.8, a median of at least half of `base` (when given and not 0,
// else 0) and a 5th percentile above 0; an empty list is judged as {0.0}.
Json juicio_precios(const std::vector<double>& anuales, std::optional<double> base);

// `n` backtests of genome `x` on the members `mb` over [ta, tr), each on
// freshly altered data of every member in timeframe cfg["tf"], swapped into
// the lab's cache with its memo maps emptied; the real data and empty memo
// maps are put back however the call ends. A repetition without measures is
// dropped. Errors of loading or altering the data reach the caller. The lab
// must not be used by anything else meanwhile.
Json montecarlo_precios(generador::LabGen& lab, const Json& cfg, const Json& x, const std::vector<motor::Clave>& mb,
                        std::int64_t ta, std::int64_t tr, std::int64_t n = 30, double ruido = 0.1,
                        std::optional<double> base = std::nullopt, Rng& g = rng());

}  // namespace robustez
