// Where the user's data lives: the data folder and its sub-folders, the
// program's name, version and port, the resource folder, and the settings file.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "comun/comun.hpp"

namespace rutas {

namespace fs = std::filesystem;
using comun::Json;

inline constexpr const char* NOMBRE = "Trivela";
inline constexpr const char* VERSION = "1.0.3";
inline constexpr int PUERTO = 8710;

// Folders and files. Computed by iniciar() (called lazily by the first accessor);
// a test that points TRIVELA_DATOS elsewhere calls iniciar() again.
const fs::path& USUARIO();
const fs::path& MERCADOS();
const fs::path& MINUTOS();
const fs::path& BANCO();
const fs::path& ROBUSTEZ();
const fs::path& FLUJOS();
const fs::path& CARTERAS();
const fs::path& TAREAS();
const fs::path& REGISTROS();
const fs::path& AJUSTES();
// The browser interface's resource folder "web"; see README for where it is looked for.
const fs::path& RECURSOS();
// A resource folder beside "web" ("mql5", "ninja", "robots"), looked for in the
// places RECURSOS is, each on its own: the first of them that exists, else the
// one beside the executable.
fs::path carpeta_recursos(std::string_view nombre);
// A native build always runs as one packaged executable.
inline constexpr bool CONGELADO = true;

// Computes every path from the environment and creates the data folder (mode
// 0700 when it is new) and its eight sub-folders. Throws when one cannot be made.
void iniciar();

// The data-folder rule as a pure function of the system kind, the environment
// and the home folder, so every branch can be tested on any system.
enum class Sistema { Linux, MacOS, Windows, Otro };
using LeerEntorno = std::function<std::optional<std::string>(const std::string&)>;
fs::path _base_usuario(Sistema sistema, const LeerEntorno& entorno, const fs::path& casa);
// The rule for this process.
fs::path _base_usuario();

// The settings defaults, in the order of the saved file.
Json AJUSTES_INICIALES();
// Current settings: defaults overlaid with the file; defaults when it is missing or bad.
Json ajustes();
// Merges the keys of `d` that the defaults know into the saved settings, writes
// the file atomically and returns the merged map. TypeError when `d` is no map.
Json guardar_ajustes(const Json& d);

}  // namespace rutas
