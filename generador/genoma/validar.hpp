// The check of a genome written in the interface's editor.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/comun.hpp"

namespace generador {

using comun::Json;

// Genome check.

// Either the normalised genome or the sentence that tells the user what to fix.
struct GenomaRevisado {
  std::optional<Json> gen;  // set when the genome is accepted
  std::string texto;        // the reason, when it is refused
};

// The longest look-back (bars) a hand-made filter's `n` may ask for. The
// interface offers at most 200; a period must also be whole and at least 2,
// the least the indicators accept.
inline constexpr int64_t PERIODO_MAX = 1000;

// Cleans the editor's genome `x` against the catalogues for the strategy
// timeframe cfg["tf"]: the genome in the key order fam, p, filtros, stop,
// barras, salida, tp, be, sesion [, entrada], numbers of their fixed kinds,
// or a refusal in Spanish. Every number that is not finite or that a backtest
// could not use as a period is refused. Throws only for input of a shape it
// does not take: `x` (or a filter, or the entry order) that is not a map, or a
// `cfg` without "tf" where a step needs it.
// The map form of Genoma::revisar, which is defined with it in validar.cpp.
GenomaRevisado validar_gen(const Json& x, const Json& cfg);

}  // namespace generador
