// The candles of a higher timeframe and the mapping of a mask computed on
// them back to the base bars.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comun/comun.hpp"
#include "motor/motor.hpp"

namespace generador {

using comun::Json;

// Higher timeframes.

// The resampling rule of a higher timeframe ("4h" -> "4h", "1d" -> "1D");
// KeyError for a timeframe that has none ("1m" among them).
std::string_view regla_superior(std::string_view tf);

// The candles of a higher timeframe built from the base bars, and the nominal
// close time of each (its start plus the timeframe's length, UTC ns).
struct Superior {
  motor::DatosPtr datos;
  std::vector<std::int64_t> cierres;
};
// Its candles (times and five columns), the engine's arrays on them and the
// close times; the indicator memory of `datos` has a budget of its own.
inline std::size_t peso(const Superior& s) { return 10 * sizeof(double) * s.cierres.size(); }
// The higher-timeframe candles of `tf` for the base bars D: bins of the
// timeframe's length counted from midnight UTC, left-closed and labelled by
// their start, bins without a bar left out. Built once per data object and
// timeframe and kept with D; KeyError for a `tf` without a rule.
std::shared_ptr<const Superior> superior(const motor::Datos& D, std::string_view tf);

// The usual spacing of the bar times: the median of the differences between
// consecutive times (the mean of the middle two for an even count), truncated
// to whole nanoseconds; 0 for two bars or fewer.
std::int64_t paso_base(std::span<const std::int64_t> ts);

// The mask of the higher candles `m` (closing at `cierres`, ascending) seen
// from each base bar: bar i, whose close is ts[i] + paso, sees the last candle
// whose close is not later than that; false while no candle has closed.
motor::Mascara mapear(std::span<const std::int64_t> ts, std::int64_t paso, std::span<const std::int64_t> cierres,
                      motor::VistaMascara m);

// The cache key of a filter map: its JSON text with the keys sorted, so maps
// with the same fields in another order share one key.
std::string clave_filtro(const comun::Json& f);

}  // namespace generador
