// The bank as the interface shows it, for readers that pass over what they
// cannot show.
#pragma once

#include <functional>

#include "comun/comun.hpp"

namespace generador {

// leer_banco() to show: an entry that is not a map is passed over, as a file
// that cannot be read is, and handed to `apartada` (when given) to be reported.
comun::Json leer_banco_legible(const std::function<void(const comun::Json& entrada)>& apartada = {});

}  // namespace generador
