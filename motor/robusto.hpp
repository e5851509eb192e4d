// The robust bank, the selection-stage evaluation and the reserve check: the
// parts that work on plain values (neighbour variants, years and quarters,
// the Monte Carlo, the verdicts) and the engine register. The lab methods that
// run the backtests put these together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comun/comun.hpp"

namespace motor {

// The lab's methods defined with these pieces (declared in the class Lab):
//
// robusto(c, mb, todas, ta, corte, tb): the robust bank of strategy `c` on its
//   members `mb`, given all its trades `todas` over [ta, tb) and the start of
//   the blind stretch `corte`. Seven tests: neighbour variants over [ta, tb),
//   positive years (or quarters), a one-bar delay and triple costs over
//   [corte, tb), the Monte Carlo drawdown and the chance of losing in a year,
//   and the other underlyings of the class (a portfolio: its own markets).
//   Returns the map {"vecinos", "anos", "anos_por", "retraso",
//   "costes_triples", "caida_95", "prob_perder_ano", "mercados", "por_ano",
//   "fallos", "avisos"}; the strategy passes when "fallos" is empty. The
//   setting "mejoras_examen" turns a failed market test into a warning.
//   ValueError without trades. robusto_con draws the Monte Carlo from `g`;
//   robusto from a fresh source seeded by the system.
//
// evaluar(c, est): the selection-stage evaluation. Election stretch, the use
//   limit of the idea key (USOS per search), blind stretch (also with doubled
//   costs, in quarters, against buy-and-hold), then the test against chance
//   and the robust bank. Appends its row to the register once it gets that
//   far; returns (the row when preselected, whether the strategy counted):
//   (none, false) without members or for a portfolio of fewer than 3.
//
// confirmar(fila): the single reserve check of the strategy in fila["c"]:
//   the reserve stretch with normal and doubled costs, buy-and-hold, the test
//   against chance with LISTON_FINAL and 20000 draws. Returns a copy of the
//   row completed with "confirmacion", "aprobada" and "hora", and appends it
//   to the register: the one named in the call, else REGISTRO().

// State of one selection search, kept by whoever drives it across the calls of
// Lab::evaluar: how many strategies of each idea key reached the blind
// stretch, and how many of the whole search did.
struct Busqueda {
  std::map<std::string, std::int64_t> usos;
  std::int64_t a_ciegas = 0;
};

namespace banco {

// Fixed values of the robust bank.
inline constexpr std::size_t OPS_VECINO = 30;       // trades a neighbour variant needs
inline constexpr double PF_VECINO = 1.1;            // profit factor it must exceed
inline constexpr double PARTE_VECINOS = 0.7;        // share of variants that must pass
inline constexpr double PARTE_ANOS = 0.6;           // share of positive years or quarters
inline constexpr double MULT_COSTES = 3.0;          // cost multiplier of the cost test
inline constexpr int REPETICIONES = 5000;           // Monte Carlo orders of the trades
inline constexpr double PERCENTIL_CAIDA = 5.0;      // percentile of the drawdowns
inline constexpr double CAIDA_LIMITE = -35.0;       // per cent; the percentile must be above
inline constexpr double RIESGO_LIMITE = 0.25;       // chance of losing in a year, must be below
inline constexpr std::size_t OPS_MERCADO = 15;      // trades another market needs
inline constexpr double PF_MERCADO = 1.0;           // profit factor it must exceed
inline constexpr double PARTE_MERCADOS = 0.4;       // share of markets that must pass
// Net results are floored here before they are compounded, as the measures do,
// so a trade that loses more than the account cannot turn the product positive.
inline constexpr double SUELO = -0.99;

// The neighbour variants of a strategy, in test order: "stop" x0.75 and x1.25,
// "barras" x0.5 and x2, and "tp" x0.75 and x1.25 when "salida" is "fija" (a
// whole number is truncated toward zero and kept as a whole number; a result
// that is zero keeps the old value, and the variant still counts); then, for
// every non-zero signal parameter, x0.8 and x1.2 (a real to 1 decimal, a whole
// number to the nearest, ties to even, at least 1), each only when it changes
// the list. KeyError for a missing key, TypeError for a value that is no number.
std::vector<comun::Json> vecinos(const comun::Json& c);

// Whether a backtest's net results pass: at least `minimo` trades, some losses,
// and gains over losses above `pf`.
bool supera(std::span<const double> rr, std::size_t minimo, double pf);

// Share of whole calendar years (UTC) with a positive sum, the partial first
// and last years left out; on quarters when fewer than 2 whole years remain;
// "historia corta" (keeping the share of years, 0.0 without any) when fewer
// than 2 whole quarters remain either. `por_ano` maps every year with trades,
// ascending, to 100 x its sum, to 1 decimal.
struct Anos {
  double parte = 0.0;
  std::string por;
  comun::Json por_ano;
};
Anos anos(std::span<const std::int64_t> t, std::span<const double> r);

// Trades of one year: the larger of 1 and n / anos rounded to the nearest
// (ties to even). ZeroDivisionError when `anos` is 0.
std::int64_t ops_por_ano(std::size_t n, double anos);

// The Monte Carlo of the robust bank on the net results `r` (floored at SUELO):
// `repeticiones` random orders of the trades, each giving its largest drawdown
// (a fraction, zero or negative), and as many random years of `n` trades drawn
// with replacement. `caida` is the PERCENTIL_CAIDA percentile of the drawdowns,
// `riesgo` the share of years that end below the starting capital.
// ValueError when `r` is empty.
struct MonteCarlo {
  double caida = 0.0;
  double riesgo = 0.0;
};
MonteCarlo montecarlo(std::span<const double> r, std::int64_t n, comun::Azar& azar,
                      int repeticiones = REPETICIONES);

// The unrounded measures of the seven tests.
struct Medidas {
  double vecinos = 0.0;
  Anos anos;
  double retraso = 0.0;      // % a year with entries delayed one bar
  double costes = 0.0;       // % a year with triple costs
  MonteCarlo mc;
  std::optional<double> mercados;
};
// The bank's result: the rounded measures, "fallos" (the failed tests in test
// order) and "avisos". With `mejoras` a failed market test becomes a warning.
comun::Json resultado(const Medidas& m, bool mejoras);

}  // namespace banco

// The idea key of a strategy: "sim", "tf", "fam", "lado" and "salida" as text,
// joined with "|". KeyError for a missing key.
std::string idea(const comun::Json& c);

// Number of positive parts of the blind trades: with more than 3 results, four
// consecutive parts as equal as possible (the first n mod 4 one longer), each
// summing ln(1 + result); none with 3 or fewer.
int tramos(std::span<const double> r);

// UTC calendar date of a time in nanoseconds, "YYYY-MM-DD".
std::string fecha_utc(std::int64_t ns);

// Appends a row to the engine register (the path REGISTRO() holds now, or the
// register named) as one JSON line, non-ASCII characters written as they are,
// in one write.
void anotar(const comun::Json& fila);
void anotar(const std::filesystem::path& registro, const comun::Json& fila);

}  // namespace motor
