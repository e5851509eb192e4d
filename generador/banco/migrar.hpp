// The one-time move of a bank folder to the blind-stretch rule.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "comun/comun.hpp"

namespace generador {

using comun::Json;

// One-time migration of a bank folder to the blind-stretch rule.
inline constexpr const char* MARCA_MIGRACION = ".migracion_ciegas";
// Keeps the bank entries that win on the blind stretch or are protected, and
// brings the blind-stretch winners of the suspended archive back (best score
// first, as far as BANCO_MAX allows). Writes the ids file, the bank, the
// archive and the marker in this order, so a failure between two of them
// never leaves a strategy in neither file. Returns the number that came back;
// 0 at once when the marker exists.
int migrar_banco_ciegas();

}  // namespace generador
