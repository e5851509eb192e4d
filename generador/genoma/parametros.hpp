// The movable numbers of a genome and their variation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comun/comun.hpp"
#include "generador/genoma/catalogo.hpp"

namespace generador {

using comun::Json;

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

}  // namespace generador
