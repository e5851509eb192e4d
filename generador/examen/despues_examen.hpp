// The steps that follow an approved exam.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "comun/comun.hpp"

namespace generador {

using comun::Json;

// After an approved exam: export, detail with its stress test, and the
// "estres" block stored in the results file (its error form when a step
// fails). Prints one line to standard output.
void postexamen(const std::string& ident);

// The "estres" block built from the export reply's path (or null) and the
// detail block `d` (the value of "detalle"); `hora` is "%d/%m/%Y %H:%M".
comun::Json bloque_estres(const std::string& hora, const comun::Json& ruta, const comun::Json& d);

}  // namespace generador
