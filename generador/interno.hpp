// Names shared between the generator's source files and its tests; not part
// of its interface.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comun/comun.hpp"
#include "motor/lab.hpp"

namespace generador {
class LabGen;
}

namespace generador::interno {

using comun::Json;

// Pieces of the detail over the trades `o` (net contributions `r`).
// One row per trade: "entrada", "salida" (UTC "%Y-%m-%d %H:%M"), "lado",
// "r" (% to 3 decimals) and "ciegas" (signal at or after `corte`).
comun::Json _filas(std::span<const motor::Operacion> o, std::int64_t corte);
// The decimals a market quotes its prices with: the fewest, up to 8, that
// write a sample of `precios` spread over them exactly (to one part in 10^7).
int _digitos(std::span<const double> precios);
// Adds to rows `desde`.. of `filas` (one per trade of `o`, of strategy `c`)
// "precio_entrada" (the fill: the open after the signal bar, or where its
// pending order filled) and "precio_salida", both to their market's decimals,
// and "mercado" (the symbol) when `con_mercado`. Returns those decimals by
// symbol.
comun::Json _precios(LabGen& lab, const comun::Json& c, std::span<const motor::Operacion> o, comun::Json& filas,
                     std::size_t desde, bool con_mercado);
// "meses": compound return in % per UTC month of exit, ascending.
comun::Json _meses(std::span<const motor::Operacion> o);
// "caida": drawdowns in % at up to 160 evenly spread trades, first and last
// included; the start is no peak.
comun::Json _caida(std::span<const double> r);
// "ventanas": six consecutive blocks of trades (the first n % 6 one longer),
// empty ones left out.
comun::Json _ventanas(std::span<const motor::Operacion> o);
// "montecarlo": percentiles 5, 50, 95 of the worst drawdown over 8000 random
// orders and of the annual return with each trade skipped with probability 0.1.
comun::Json _montecarlo(std::span<const double> r, double anos, comun::Azar& g);

// The measures of the trades that the lab's backtest of `c` on `mb` gives
// between `ta` and `tb`.
Json _medida(motor::Lab& lab, const Json& c, const std::vector<motor::Clave>& mb, std::int64_t ta,
             std::int64_t tb);

// True when the result `m` breaks the general rule against the reference
// `base`: its "pf" below 1, or its "caida" deeper than twice the reference
// drawdown (the reference counted as at least 1 % deep).
bool _rompe(const Json& m, const Json& base);

// The test without the best trades: "quitadas" (the best 5 %, rounded up),
// "neto" of the rest compounded, "pasa".
Json _sin_mejores(std::span<const double> r);

// The random-history test: 1,000 histories of n draws with replacement from
// `Rs` times `riesgo` when a risk is set and not zero, else from `r`; gives
// "ruina" (% of histories that fall to half the capital), "caida_peor5" (5th
// percentile of their drawdowns, the start counting as a peak) and "pasa".
Json _racha(std::span<const double> r, std::span<const double> Rs, std::optional<double> riesgo, comun::Azar& g);

}  // namespace generador::interno
