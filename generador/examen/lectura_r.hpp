// The reading of a strategy's trades in R.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comun/comun.hpp"

namespace generador {

using comun::Json;

// Reading of a strategy's trades in R.

// `r`: each trade's net contribution to capital; `Rs`: the same trades in
// multiples of their initial risk. Map of "operaciones", "r_medio",
// "aciertos", "ganancia_media_R", "perdida_media_R", "ratio",
// "acierto_necesario", "mayor_entre_media", "peso_3_mejores", "muestra".
// ValueError when either list is empty.
Json lectura(std::span<const double> r, std::span<const double> Rs);

}  // namespace generador
