// Breeding genomes: mutation, crossover, and the duplicate key that recognises
// two genomes describing the same strategy.
#pragma once

#include <string>

#include "generador/genoma/genoma.hpp"

namespace generador {

// A copy of `x` with one part drawn anew: a parameter nudged ("p", twice as
// likely), new filters, a new exit, a new stop and bars, a new signal, or a new
// entry when cfg["entradas"] allows pending orders. With a non-empty
// cfg["fija"] only the exit, stop and bars, and the entry, may change. `x` is
// never changed; it is read as Genoma::leer reads it (its errors first, then
// the configuration's), and the copy keeps its key order.
Json mutar(const Json& x, const Json& cfg, Azar& g);
// The same on the configuration's draws read once (a run's Sorteo).
Json mutar(const Json& x, const Sorteo& s, Azar& g);

// A child of `a` (signal and parameters) and `b` (exit), with the filters, the
// bars and the entry each taken from one parent at random. KeyError for a key
// of fam, p, filtros, salida, stop, tp, barras missing from `a`, then from
// `b`; then Genoma::leer's TypeError for a key of the wrong kind.
Json cruzar(const Json& a, const Json& b, Azar& g);

// The duplicate key: one line of JSON (ASCII only, ", " and ": ") of fam, p,
// the sorted key-sorted texts of the filters, salida, stop, tp, barras, be (0
// when absent), sesion (false when absent) and, when present and not empty, the
// key-sorted text of the entry. Compared byte for byte with stored keys.
std::string clave(const Json& x);

}  // namespace generador
