// The confidence mark of a bank strategy.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "comun/comun.hpp"

namespace generador {

using comun::Json;

// The confidence mark of bank record `x`: {nota, color, motivo, provisional,
// faltan}. `res` is the strategy's object in resultados.json; when none, the
// results file is read for the record's id. Reads nothing else, changes nothing.
Json confianza(const Json& x, const std::optional<Json>& res = std::nullopt);

}  // namespace generador
