// The flat strategy map of the lab and the leverage caps.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/comun.hpp"
#include "generador/evaluacion/tamano.hpp"
#include "generador/genoma/catalogo.hpp"
#include "motor/motor.hpp"

namespace generador {

using comun::Json;

// Strategy map and leverage.

// Largest leverage by asset class, and symbols whose leverage overrides their class.
inline constexpr motor::TablaFija<int, 6> APALANCAMIENTO{{{{"forex", 30},
                                                          {"materia", 10},
                                                          {"indice", 20},
                                                          {"accion", 5},
                                                          {"etf", 5},
                                                          {"cripto", 2}}}};
inline constexpr motor::TablaFija<int, 1> APALANCAMIENTO_SIMBOLO{{{{"XAUUSD", 20}}}};

// The flat strategy map the lab backtests, as a typed value: market,
// timeframe and side, the genome's exit fields copied to the top, the genome
// itself under "gen", and the sizing with its share as a fraction.
struct Estrategia {
  std::string clase, sim, tf;
  Numero lado{1};
  std::string fam, salida;
  Numero stop, tp, barras, be{0};
  bool sesion = false;
  // The genome map as it was handed in; Genoma::leer gives its typed form.
  Json gen = Json::object();
  Tamano tamano;        // its "tamano" is written; riesgo_pct is not
  double riesgo = 0.01; // "riesgo": the share of capital a risk-sized trade risks
  Json cartera;         // written only when set (not null, false or empty)
  // Keys other code set on a flat map, after the known ones.
  Json resto = Json::object();

  // The strategy of configuration `cfg` (market, timeframe, side, sizing)
  // and genome `x`. KeyError for a missing required key (read in the order
  // clase, sim, tf, lado, then the genome's fam, salida, stop, tp, barras);
  // a "riesgo_pct" that is not a number throws, and so does one that is not
  // finite and above 0 (ValueError).
  static Estrategia de(const Json& cfg, const Json& x);
  // A flat map as json() writes it. KeyError for a missing key; TypeError
  // for a value of the wrong kind.
  static Estrategia leer(const Json& c);
  // clase, sim, tf, lado, fam, p ([]), salida, stop, tp, barras, filtro (0),
  // be, sesion, gen, tamano, riesgo [, cartera], then any other key. The
  // second form moves the genome out instead of copying it (dic, once per
  // evaluated genome).
  Json json() const&;
  Json json() &&;

 private:
  template <class Yo>
  static Json escribir(Yo&& e);
};

// Estrategia::de(cfg, x).json().
Json dic(const Json& cfg, const Json& x);

// Largest leverage for the market of class `clase` and symbol `sim` (any
// value; "Y-" is ignored in the symbol); 1 for a class without a cap.
double apalancamiento(const Json& clase, const Json& sim);

// What the lab reads of a flat strategy map, each part read by the lab step
// that uses it: a map handed to one step need not hold what another reads (an
// engine strategy has no genome, a single market no portfolio list).

// The buy and sell masks of a genome strategy (LabGen::sen). None for a map
// without "gen" (an engine strategy, of which nothing more is read); KeyError
// for a genome strategy without "lado" or "salida". `gen` points into the
// map, which must outlive the reading.
struct MascarasEstrategia {
  const Json* gen = nullptr;
  int lado = 0;            // +1, -1 or 0 by the sign of "lado"
  bool contraria = false;  // "salida" is "contraria": the other side's signal closes the trade

  static std::optional<MascarasEstrategia> leer(const Json& c);
};

// The portfolio of a strategy with a "cartera" list (LabGen::miembros). None
// without such a list; KeyError for a list without "clase" or "tf". A class or
// timeframe that is not text is read as none: no market is of such a class,
// and a listed market needs its timeframe in text.
struct CarteraEstrategia {
  std::vector<std::string> simbolos;  // the texts of the list
  std::optional<std::string> clase, tf;

  static std::optional<CarteraEstrategia> leer(const Json& c);
  // Market `k` is of the strategy's class and its symbol is listed.
  bool incluye(const motor::Clave& k) const;
};

}  // namespace generador
