// Writing the bank folder's JSON files.
#pragma once

#include <filesystem>
#include <string_view>

#include "comun/comun.hpp"

namespace generador {

using comun::Json;

// The writer entry: puts the bytes of a file in place. escribir() and
// escribir_texto() call the entry installed at the moment of the call; a task
// process may install a wrapper (CPU throttling) that calls escribir_bytes
// itself. instalar_escritor returns the entry it replaced.
using Escritor = void (*)(const std::filesystem::path& ruta, std::string_view texto);
// Replaces the file atomically with `texto`, without the entry.
void escribir_bytes(const std::filesystem::path& ruta, std::string_view texto);
Escritor instalar_escritor(Escritor nuevo);
// One line, raw UTF-8, ", " and ": ", NaN/Infinity as bare words, no line end;
// replaces the file atomically.
void escribir(const std::filesystem::path& ruta, const Json& datos);
// The same for a text already in that form (comun::dumps_utf8).
void escribir_texto(const std::filesystem::path& ruta, std::string_view texto);

}  // namespace generador
