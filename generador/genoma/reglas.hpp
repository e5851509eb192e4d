// A strategy's rules in plain Spanish: one sentence for the entry, one per
// filter and one for the exit. These texts are stored with every bank strategy
// and printed by the exporters, so every word and sign is fixed.
#pragma once

#include "comun/comun.hpp"

namespace generador {

// The rules of genome `x` traded on side `lado` (> 0 long, else short): the map
// {"entrada": text, "filtros": [text, ...], "salida": text}. Pure; the genome is
// never changed. A missing key or a family, filter kind, exit kind or timeframe
// without a sentence throws KeyError naming it; an index past its table
// IndexError; a non-number where a sentence computes TypeError.
comun::Json reglas(const comun::Json& x, double lado);

}  // namespace generador
