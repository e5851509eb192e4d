// Reading the bank folder's JSON files.
#pragma once

#include <filesystem>

#include "comun/comun.hpp"

namespace generador {

using comun::Json;

// The file's JSON value, or `defecto` when it is missing or cannot be read or parsed.
Json leer(const std::filesystem::path& ruta, const Json& defecto);
// For a read that is followed by a write of the same data: `defecto` only when
// the file is missing; a file that exists but cannot be read or parsed is
// reported on standard output and thrown, so nothing gets written over it.
Json leer_estricto(const std::filesystem::path& ruta, const Json& defecto);
// leer_estricto whose value must also be of the default's kind (a list or a
// map); otherwise the file is reported and ValueError thrown.
Json leer_de_tipo(const std::filesystem::path& ruta, const Json& defecto);

}  // namespace generador
