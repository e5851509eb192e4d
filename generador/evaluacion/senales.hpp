// What the rules of the signal catalogue share: reading a genome's
// parameters, choosing the side, and the crossings, zones and turns the rules
// are written in.
//
// A rule turns (lab, D, p, lado) into a new mask with one element per bar of
// D, true where the signal fires at the bar's close on that side: buy when
// lado > 0, sell otherwise. Each group of the catalogue keeps its rules in its
// own file senales_<group>.cpp and hands them out as a table of (key, rule)
// through the function its header senales_<group>.hpp declares; the lab
// finds the rule of a key in the union of the tables. Rules compute only the side asked
// for, keep indicators many genomes share on D through the lab's memory, and
// loop over raw arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "comun/comun.hpp"
#include "generador/evaluacion/indicadores.hpp"
#include "motor/motor.hpp"

namespace generador {

// Parameter k of the list p as stored (a number), and as int() of it (a period
// for TA-Lib). IndexError when the list is too short, TypeError for a value
// that is not a number, OverflowError for a period beyond a C int.
double par(const comun::Json& p, std::size_t k);
int entero(const comun::Json& p, std::size_t k);

inline bool es_compra(int lado) { return lado > 0; }

// The mask of the side of engine family `fam` (computed by the engine).
motor::Mascara del_motor(const motor::Datos& D, std::string_view fam, const comun::Json& p, int lado);

// a crosses above b on the buy side and below it on the sell side.
motor::Mascara cruce(VistaSerie a, VistaSerie b, int lado);
motor::Mascara cruce(VistaSerie a, double b, int lado);

// x rises through `bajo` (prev(x) < bajo and x >= bajo) on the buy side and
// falls through `alto` (prev(x) > alto and x <= alto) on the sell side: it
// leaves the zone below `bajo` or above `alto`, the level counting as outside.
motor::Mascara sale_de_zona(VistaSerie x, double bajo, double alto, int lado);

// x turns up (x > 0 and prev(x) <= 0) on the buy side and down (x < 0 and
// prev(x) >= 0) on the sell side.
motor::Mascara gira(VistaSerie x, int lado);
motor::Mascara gira(std::span<const std::int8_t> x, int lado);

// The first bar of each run of true `al`; the bar before bar 0 counts as false.
motor::Mascara comienzos(const motor::Mascara& al);

}  // namespace generador
