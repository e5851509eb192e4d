// Writing the bank folder's JSON files.
#pragma once

#include <filesystem>

#include "comun/comun.hpp"

namespace generador {

using comun::Json;

// The writer entry. escribir() calls the entry installed at the moment of the
// call; a task process may install a wrapper (CPU throttling) that calls
// escribir_json itself. instalar_escritor
// returns the entry it replaced.
using Escritor = void (*)(const std::filesystem::path& ruta, const Json& datos);
void escribir_json(const std::filesystem::path& ruta, const Json& datos);
Escritor instalar_escritor(Escritor nuevo);
// One line, raw UTF-8, ", " and ": ", NaN/Infinity as bare words, no line end;
// replaces the file atomically.
void escribir(const std::filesystem::path& ruta, const Json& datos);

}  // namespace generador
