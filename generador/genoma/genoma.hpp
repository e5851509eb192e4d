// Random genomes. A genome is a JSON map, in key order: "fam" (signal), "p"
// (its parameters), "filtros" (filter maps, each maybe with a higher timeframe
// "tf"), "stop", "barras", "salida", "tp", "be", "sesion" and, for a
// pending-order entry only, "entrada" {"tipo", "k", "vence"}. Numbers keep their
// integer or real kind through every copy, since the duplicate key writes 2 and
// 2.0 differently. Every draw comes from the source handed in, in a fixed order,
// so the same seed and configuration give the same genomes.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "comun/comun.hpp"
#include "generador/genoma/genoma_tipo.hpp"

namespace generador {

using comun::Azar;
using comun::Json;

// The values a random exit and stop are drawn from.
const Json& STOPS();     // 0.75, 1, 1.5, 2, 2.5, 3, 4 (ATR)
const Json& BARRAS();    // 6, 12, 24, 48, 100, 200
const Json& OBJETIVOS(); // tp: 1, 1.5, 2, 3, 4, 6 (multiples of the stop distance)
const Json& BREAKEVENS();// be: 0, 0, 1, 1.5, 2 (0 twice: drawn with probability 2/5)

// Parameters of signal `fam`, one per range of its catalogue row: integers, or
// a real with one decimal for a real range. "ema" draws its slow period as the
// fast one plus 10..250; "macd" keeps the slow period at least 5 above the
// fast one. A signal without ranges, or not in the catalogue, gets [0] without
// a draw.
Json p_al_azar(std::string_view fam, Azar& g);

// One random filter of kind `t`: {"t", its own fields..., "sobre"}. The draw
// for "sobre" is made first on every call. Null when the kind is intraday-only
// and cfg["tf"] is not a minute timeframe. KeyError for a kind outside the catalogue.
Json filtro_al_azar(std::string_view t, Azar& g, const Json& cfg);

// Bars a filter needs before its indicator is stable, in bars of its own timeframe.
double _calienta(const Json& f);

// Bars of the base timeframe `tf` a genome needs before its first usable bar:
// at least 1500, more when a filter on a higher timeframe needs it.
int64_t historia_necesaria(const Json& x, std::string_view tf, const Json& clase = "accion");

// Moves filter `f` (in place) to a random higher timeframe of cfg["tf"] when
// cfg["multi_tf"] is on, its kind may move, a draw is below 0.5 and some higher
// timeframe keeps the history within TOPE_HISTORIA. Returns `f`.
Json& con_tf(Json& f, Azar& g, const Json& cfg);

// The allowed signals of cfg["piezas"], in order: catalogue keys that fit the
// timeframe and the markets' volume (cfg["_vol"]); ["donchian"] when none is left.
std::vector<std::string_view> piezas_validas(const Json& cfg);

// A pending-order entry drawn from cfg["entradas"], or null for the next open.
Json entrada_al_azar(const Json& cfg, Azar& g);

// {"salida", "tp", "be", "sesion"} drawn from cfg["salidas"], cfg["breakeven"]
// and cfg["cierre_sesion"]: a target only for "fija", never a breakeven with a
// trailing stop, a session close only in an intraday search.
Json salida_al_azar(const Json& cfg, Azar& g);

// What the draws of a genome read of a configuration (CONFIG_INICIAL keys
// plus the optional "_vol" and "fija"), read once; a run can read it once and
// draw every genome from it.
struct Sorteo {
  Json tf, clase;  // "tf"; "clase", null when absent
  bool intradia = false, vol = false;
  Json fija;                              // a non-empty map, or null
  // What "fija" sets of the exit, each absent when it sets nothing: the exit
  // kind (as a list of one: the exit is drawn for it), the target, the breakeven.
  std::optional<Json> salida_fija, tp_fijo, be_fijo;
  std::vector<std::string_view> filtros;  // the filter kinds listed that fit the timeframe and volume
  std::vector<std::string_view> piezas;   // piezas_validas
  int64_t max_filtros = 0;
  // "multi_tf", "breakeven" and "cierre_sesion", CONFIG_INICIAL's when absent.
  bool multi_tf = false, breakeven = false, cierre_sesion = false;
  // "salidas" and "entradas" as given (null when absent), checked as lists
  // when a draw takes from them.
  Json salidas, entradas;

  // KeyError for a configuration without "tf", "filtros", "piezas" or
  // "max_filtros"; TypeError for a "fija" that is not a map, or "filtros" or
  // "piezas" that are no lists; int()'s errors for "max_filtros".
  static Sorteo leer(const Json& cfg);
};

// The draws of a genome's parts on a configuration read once, into the typed
// genome: the same draws, in the same order, as the functions on `cfg` above.
// parametros_al_azar is p_al_azar; stop_al_azar draws "stop", then "barras";
// salida_al_azar draws from the listed exit kinds, never from a fixed one;
// entrada_al_azar leaves no entry for the next open. A drawn exit kind that is
// not text is a TypeError, as the genome that held it would be.
std::vector<Numero> parametros_al_azar(std::string_view fam, Azar& g);
void stop_al_azar(Genoma& x, Azar& g);
void salida_al_azar(Genoma& x, const Sorteo& s, Azar& g);
void entrada_al_azar(Genoma& x, const Sorteo& s, Azar& g);

// A new random genome as al_azar draws it, before the fixed keys are laid over
// it. Without a fixed part it is the whole genome al_azar gives.
Genoma genoma_al_azar(const Sorteo& s, Azar& g);

// A new random genome for configuration `cfg`. With a non-empty map "fija"
// its keys are laid over the genome; the exit is drawn for the fixed "salida"
// and completed after the overlay, so a fixed exit is never left without its
// target or with a breakeven on a trailing stop.
Json al_azar(const Json& cfg, Azar& g);
Json al_azar(const Sorteo& s, Azar& g);

}  // namespace generador
