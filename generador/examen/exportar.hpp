// The export of a strategy's rules to the "exportadas" folder.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "comun/comun.hpp"

namespace generador {

using comun::Json;

// The export folder: "exportadas" inside the user data folder.
std::filesystem::path EXPORTADAS();

// Writes "<id>.json" and "<id>.txt" into EXPORTADAS() from the bank record of
// `ident`, or from its archive line when the bank no longer holds it. Returns
// {"ok": true, "texto": sheet, "ruta": path of the .json}, or null when no
// record has the id (nothing is written then). An id that is not "G" followed
// by digits is never a file name: it gives null too.
comun::Json exportar(const std::string& ident);

}  // namespace generador
