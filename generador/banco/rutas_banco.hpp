// Where the bank folder's files are: the default folder rutas::BANCO(), or
// another one a caller names (the robustness test loads a strategy from any
// bank folder), passed as RutasBanco.
#pragma once

#include <filesystem>

namespace generador {

namespace fs = std::filesystem;

// The six paths of one bank folder.
struct RutasBanco {
  fs::path BASE, CONFIG, ESTADO, BANCO, PARAR, RESULTADOS;
  static RutasBanco en(const fs::path& carpeta);
};

// The paths of the default bank folder, rutas::BANCO() at the moment of the call.
RutasBanco rutas_banco();
fs::path BASE();
fs::path CONFIG();
fs::path ESTADO();
fs::path BANCO();
fs::path PARAR();
fs::path RESULTADOS();

// Archive files in the bank folder.
inline constexpr const char* ARCHIVO_SUSPENDIDAS = "archivo_suspendidas.jsonl";
inline constexpr const char* ARCHIVO_PROBADAS = "archivo_probadas.jsonl";
inline constexpr const char* ARCHIVADAS_IDS = "archivadas_ids.json";

}  // namespace generador
