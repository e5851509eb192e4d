// Validation of a generator configuration before the server stores it, and
// the number conversions of the interface's forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "comun/comun.hpp"

namespace servidor {

using comun::Json;

// The value as Python's float() reads it: a number, true/false as 1/0, or a
// text holding a decimal number (NaN and infinity included); nullopt for
// anything else.
std::optional<double> valor_real(const Json& v);

// The floating-point value of a form value: a number, true/false as 1/0, or a
// text that reads as a decimal number with a point (blanks around allowed).
// nullopt for anything else, and for a value that is not finite.
std::optional<double> numero_de(const Json& v);

// The integer value of a form value limited to [lo, hi]: a number truncated
// toward zero (limited before any cast, so 1e300 gives hi), true/false as 1/0,
// or a text holding an integer. nullopt for anything else, a text with a
// decimal point and a number that is not finite included.
std::optional<int64_t> entero_de(const Json& v, int64_t lo, int64_t hi);

// Validates and normalises `cfg` in place, step by step; the first refusal
// ends it and is returned as one Spanish sentence (what the earlier steps
// normalised stays). nullopt: accepted. A non-empty "pesos" that is not a map
// or an "entradas" that cannot be iterated throw TypeError.
std::optional<std::string> sanear(Json& cfg);

}  // namespace servidor
