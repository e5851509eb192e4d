// The backtest lab: the markets of one asset class, their bar arrays in any
// timeframe, the signal masks of strategies, the portfolio run of a strategy
// over its markets as one account, the stretches of its history, the
// buy-and-hold reference and the test against chance. Included by
// motor/motor.hpp; include either.
//
// The lab's methods reach one another through the instance, so a derived lab
// that overrides sen, miembros, correr or azar has its versions run by the
// inherited ones. A lab holds plain maps without locks: one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/comun.hpp"
#include "motor/motor.hpp"

namespace motor {

// ---------------------------------------------------------------------------
// Resampling.

// Length in nanoseconds of a resampling rule: a whole number followed by
// "min", "h" or "D" ("15min", "4h", "1D"). ValueError for any other text.
std::int64_t largo_regla(std::string_view regla);

// The candles of `d` combined into buckets of `paso` nanoseconds: left-closed,
// labelled by their start, counted from the midnight (UTC) of the first
// candle's day. Per bucket the first open, the highest high, the lowest low
// and the last close (missing values skipped) and the summed volume; buckets
// without a price of every kind are left out, so no bucket is empty.
Tabla remuestrear(const Tabla& d, std::int64_t paso);
inline Tabla remuestrear(const Tabla& d, std::string_view regla) { return remuestrear(d, largo_regla(regla)); }

// ---------------------------------------------------------------------------
// The lab.

using DatosPtr = std::shared_ptr<const Datos>;
// Key of the bar-array cache: market and timeframe.
using ClaveDatos = std::pair<Clave, std::string>;

// The four cut times of a strategy's history, UTC nanoseconds: start of the
// election stretch, start of the blind stretch, start of the reserve, and the
// end (one nanosecond after the latest bar).
using Tiempos = std::array<std::int64_t, 4>;

class Lab {
 public:
  // Loads the markets of class `clase` (of every class when none) with
  // mercados() and keeps the minute tables registered for them at that moment.
  explicit Lab(std::optional<std::string> clase);
  // A lab over markets and minute tables already loaded.
  Lab(Mercados mercados, std::shared_ptr<const Minutos> minutos);
  virtual ~Lab() = default;
  Lab(const Lab&) = delete;
  Lab& operator=(const Lab&) = delete;

  // Market key -> candle table; fixed when the lab is built.
  Mercados ms;
  // (market, timeframe) -> bar arrays, filled by datos() and never emptied by
  // the lab. Others may swap entries for a while (then they empty memo).
  std::map<ClaveDatos, DatosPtr> cache;

  // The bar arrays of market `k` in timeframe `tf`, built once and cached.
  // Minute timeframes come from the market's minute table (resampled when it
  // is finer than `tf`), the others from its table in ms (resampled by the
  // timeframe's rule, if any). KeyError for a market the lab does not hold or
  // a timeframe that is not known.
  DatosPtr datos(const Clave& k, const std::string& tf);

  // The markets strategy `c` trades, in the order of ms: without a truthy
  // "cartera" its own market ("clase", "sim") when the lab holds it; with one,
  // every market of its class that can run its "tf".
  virtual std::vector<Clave> miembros(const comun::Json& c);

  // Cut times of the strategy's stretches over its members `mb` (not empty).
  Tiempos tiempos(const comun::Json& c, const std::vector<Clave>& mb);

  // Mean yearly price return, in per cent rounded to 2 decimals, of the stock,
  // index and fund members with more than 50 bars between `ta` and `tb`
  // (excluded); none when no member qualifies.
  std::optional<double> comprar_y_mantener(const comun::Json& c, const std::vector<Clave>& mb, std::int64_t ta,
                                           std::int64_t tb);

  // The minute tables the lab was built with.
  const std::shared_ptr<const Minutos>& minutos() const noexcept { return minutos_; }

 private:
  std::shared_ptr<const Minutos> minutos_;
};

}  // namespace motor
