// The backtest lab: the markets of one asset class, their bar arrays in any
// timeframe, the signal masks of strategies, the portfolio run of a strategy
// over its markets as one account, the stretches of its history, the
// buy-and-hold reference and the test against chance. Included by
// the face motor/motor.hpp.
//
// The lab's methods reach one another through the instance, so a derived lab
// that overrides sen, miembros, correr or azar has its versions run by the
// inherited ones. A lab holds plain maps without locks: one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/comun.hpp"
#include "motor/datos.hpp"
#include "motor/robusto.hpp"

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

// Key of the signal cache: market, timeframe, family and parameters.
struct ClaveMemo {
  Clave k;
  std::string tf, fam, p;  // p: clave_parametros() of the parameters
  auto operator<=>(const ClaveMemo&) const = default;
  bool operator==(const ClaveMemo&) const = default;
};
struct Senales;  // motor/simulador.hpp
using SenalesPtr = std::shared_ptr<const Senales>;

// The parameter list `p` as a key: numbers by value (14 and 14.0 are one key),
// anything else by its JSON text. TypeError when `p` is not a list.
std::string clave_parametros(const comun::Json& p);

// The signal cache is emptied whole when a new key comes while it holds more
// than this many entries (the first for minute timeframes).
inline constexpr std::size_t MEMO_MINUTOS = 120;
inline constexpr std::size_t MEMO = 600;

// A trade accepted by the portfolio run.
struct Operacion {
  std::int64_t entrada;  // time of the signal bar (the trade enters at the next open)
  std::int64_t salida;   // time of the exit bar
  double neto;           // contribution to the whole account: (gross - cost) / slots
  Clave mercado;
  int lado;              // +1 long, -1 short
  std::int64_t vela;     // index of the signal bar in the market's bar arrays
  double bruto;          // gross return as a fraction of the entry price
  bool operator==(const Operacion&) const = default;
};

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
  // Signal masks per (market, timeframe, family, parameters); see MEMO.
  std::map<ClaveMemo, SenalesPtr> memo;

  // The bar arrays of market `k` in timeframe `tf`, built once and cached.
  // Minute timeframes come from the market's minute table (resampled when it
  // is finer than `tf`), the others from its table in ms (resampled by the
  // timeframe's rule, if any). KeyError for a market the lab does not hold or
  // a timeframe that is not known.
  DatosPtr datos(const Clave& k, const std::string& tf);

  // Buy and sell masks of strategy `c` ("tf", "fam", "p") on the bars `D` of
  // market `k`, kept in memo.
  virtual SenalesPtr sen(const Clave& k, const comun::Json& c, const Datos& D);

  // The markets strategy `c` trades, in the order of ms: without a truthy
  // "cartera" its own market ("clase", "sim") when the lab holds it; with one,
  // every market of its class that can run its "tf".
  virtual std::vector<Clave> miembros(const comun::Json& c);

  // Backtest of strategy `c` on the members `mb` between the times `ta` and
  // `tb` (excluded) as one account split into min(members, PLAZAS) slots,
  // taken first come by signal time (members in the order of `mb` on equal
  // times). Every trade's cost is multiplied by `mult`; `retraso` delays the
  // signals by one bar. Members with fewer than 50 bars in the stretch after
  // the warm-up are left out. Trades in signal-time order.
  virtual std::vector<Operacion> correr(const comun::Json& c, const std::vector<Clave>& mb, std::int64_t ta,
                                        std::int64_t tb, double mult = 1.0, bool retraso = false);

  // Cut times of the strategy's stretches over its members `mb` (not empty).
  Tiempos tiempos(const comun::Json& c, const std::vector<Clave>& mb);

  // Mean yearly price return, in per cent rounded to 2 decimals, of the stock,
  // index and fund members with more than 50 bars between `ta` and `tb`
  // (excluded); none when no member qualifies.
  std::optional<double> comprar_y_mantener(const comun::Json& c, const std::vector<Clave>& mb, std::int64_t ta,
                                           std::int64_t tb);

  // Test against chance of the trades `ops` that strategy `c` made on its
  // members `mb` between `ta` and `tb`: each trade is replayed from a random
  // signal bar of the same market and stretch with the same side, exits and
  // cost, `n` times; the p value is the share of replays that earn at least
  // as much as the real trades. Stops early, once the p value can no longer
  // fall below `liston`. Draws from a fresh source seeded from the system.
  virtual double azar(const comun::Json& c, const std::vector<Clave>& mb, const std::vector<Operacion>& ops,
                      std::int64_t ta, std::int64_t tb, double liston, std::int64_t n = 2000);
  // The same test drawing from `g` (azar calls it through the instance).
  virtual double azar_con(comun::Azar& g, const comun::Json& c, const std::vector<Clave>& mb,
                          const std::vector<Operacion>& ops, std::int64_t ta, std::int64_t tb, double liston,
                          std::int64_t n = 2000);

  // Net contribution to the account of one replayed trade of the test
  // against chance: market, its bar arrays, signal bar and gross return.
  using PrecioReplica = std::function<double(const Clave& k, const Datos& D, std::int64_t i, double bruto)>;

 protected:
  // The scheme of the test against chance with the replays priced by
  // `precio`. Every net result, real or replayed, counts as -0.99 at worst;
  // real trades whose total is not a number (a NaN result) give 1.0.
  double prueba_azar(comun::Azar& g, const comun::Json& c, const std::vector<Clave>& mb,
                     const std::vector<Operacion>& ops, std::int64_t ta, std::int64_t tb, double liston,
                     std::int64_t n, const PrecioReplica& precio);

 public:
  // The robust bank, the selection-stage evaluation and the reserve check:
  // see motor/robusto.hpp.
  comun::Json robusto(const comun::Json& c, const std::vector<Clave>& mb, const std::vector<Operacion>& todas,
                      std::int64_t ta, std::int64_t corte, std::int64_t tb);
  comun::Json robusto_con(comun::Azar& g, const comun::Json& c, const std::vector<Clave>& mb,
                          const std::vector<Operacion>& todas, std::int64_t ta, std::int64_t corte, std::int64_t tb);
  std::pair<std::optional<comun::Json>, bool> evaluar(const comun::Json& c, Busqueda& est);
  comun::Json confirmar(const comun::Json& fila);
  comun::Json confirmar(const comun::Json& fila, const std::filesystem::path& registro);

  // The minute tables the lab was built with.
  const std::shared_ptr<const Minutos>& minutos() const noexcept { return minutos_; }

 private:
  std::shared_ptr<const Minutos> minutos_;
};

}  // namespace motor
