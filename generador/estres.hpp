// Examination of a bank strategy beyond its exam: the movable numbers of a
// genome and their variation, the reading of its trades in R, and the stress
// test with its verdict "Pasar a demo", "Volver al paso 2" or "Descartar".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comun/comun.hpp"
#include "generador/catalogo.hpp"
#include "motor/lab.hpp"

namespace generador {

using comun::Json;

// The module's random source, made once without a seed and shared by every
// caller in the process. Not locked: its users hold the lab lock.
comun::Azar& ALEA();

// ---------------------------------------------------------------------------
// Movable parameters of a genome.

// One movable number: the label shown to the user and its location in the
// genome, a JSON list: ["p", i], ["stop"], ["barras"], ["tp"], ["be"],
// ["e", "k"], ["e", "vence"] or ["f", j, field].
struct Parametro {
  std::string etiqueta;
  Json donde;
};

// The movable numbers of genome `x` in their fixed order: signal parameters
// (not level or pattern indices, not zeros), stop, bars, target of a fixed
// exit, breakeven, the pending entry's distance and validity, and the filters'
// numeric fields n, lim, k and pct that are not zero. KeyError for a genome
// without "p", "salida" or "filtros", or a listed filter kind that the
// catalogue lacks.
std::vector<Parametro> _parametros(const Json& x);

// Highest value a signal parameter of range `r` may take: 1.5 times the top
// when the top is above 3 (as the hand-made editor allows), else the top.
double tope_parametro(const Rango& r);

// A copy of `x` with the number at `donde` multiplied by `factor`: an integer
// is rounded (ties to even) and, when rounding leaves it unchanged, stepped by
// one in the factor's direction; it never changes sign (a value of at least 1
// stays at least 1, one of at most -1 stays at most -1). A real goes to the
// nearest thousandth. None when a moved signal parameter leaves its range
// (top as tope_parametro) or breaks the order of the periods of "ema", "macd"
// and "medias_triple". `x` is never changed. A location missing from the
// genome throws (KeyError or IndexError).
std::optional<Json> _mover(const Json& x, const Json& donde, double factor);

// ---------------------------------------------------------------------------
// Reading of a strategy's trades in R.

// `r`: each trade's net contribution to capital; `Rs`: the same trades in
// multiples of their initial risk. Map of "operaciones", "r_medio",
// "aciertos", "ganancia_media_R", "perdida_media_R", "ratio",
// "acierto_necesario", "mayor_entre_media", "peso_3_mejores", "muestra".
// ValueError when either list is empty.
Json lectura(std::span<const double> r, std::span<const double> Rs);

// ---------------------------------------------------------------------------
// Stress test.

// Measures of a list of net contributions: "ops", "neto", "pf", "caida". The
// curve starts at the first trade. Without trades: 0, -100.0, 0.0, -100.0.
Json medida_de(std::span<const double> x);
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

// The stress test of bank strategy `b` (engine map `c`, members `mb`) over
// [ta, tr), blind from `corte`; `r` and `Rs` its trades' net contributions
// and R multiples over that span (at least one trade). Runs the blind,
// sensitivity, cost, best-trades and random-history tests and returns the
// map "base", "eleccion", "fuera", "sensibilidad", "costes", "sin_mejores",
// "racha", "veredicto", "fallos". Catches nothing; the random histories draw
// from ALEA().
Json estres(motor::Lab& lab, const Json& b, const Json& c, const std::vector<motor::Clave>& mb, std::int64_t ta,
            std::int64_t corte, std::int64_t tr, std::span<const double> r, std::span<const double> Rs);

}  // namespace generador
