// Small helpers for the numbers held in genomes: arithmetic that keeps the
// integer or real kind of a value, and the checked reads the genome code shares
// (a required key of a map is comun::campo).
#pragma once

#include <string>

#include "comun/comun.hpp"

namespace generador::valores {

using comun::Json;

// The Python type name of a value, for error messages.
const char* tipo(const Json& v);

// A number (or boolean) as a double; TypeError for anything else.
double numero(const Json& v, const char* operacion = "arithmetic");

// float(v): a number (or boolean) as a double, a text read as Python reads
// it; ValueError for other text, TypeError for anything else.
double flotante(const Json& v);

// v + k and k - v keeping v's kind: an integer (or boolean) gives an integer, a
// real gives a real; TypeError for anything else.
Json sumar(const Json& v, int64_t k);
Json restar_de(int64_t k, const Json& v);

// x[i] of a list; IndexError past its end, TypeError when x is no list.
const Json& elemento(const Json& x, size_t i);

// v itself when it is a list; TypeError otherwise.
const Json& lista(const Json& v);

// One element of a list, drawn with one choice of the random source.
const Json& elegir(comun::Azar& g, const Json& lista);

// A whole-number position into a table of n entries: the value truncated
// toward zero when `truncar` (reals allowed), else an integer (or boolean).
// IndexError outside 0..n-1.
size_t posicion(const Json& v, size_t n, bool truncar);

}  // namespace generador::valores
