// Helpers shared by the exporter's sources; not part of the module's face.
#pragma once

#include <cstdint>
#include <string>

#include "comun/comun.hpp"

namespace llevar_metatrader::interno {

// A genome value as a double: a number (a boolean as 0 or 1) or a text that
// reads as a number. Throws ValueError/TypeError otherwise and for NaN and
// infinities, which have no literal in the generated code.
double numero(const comun::Json& x);
// The value truncated toward zero, as a whole number.
int64_t truncado(const comun::Json& x);

}  // namespace llevar_metatrader::interno
