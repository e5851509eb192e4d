// Candles from MetaTrader 5: the module's tables, the terminals' MQL5 folders
// on this computer, the installation of the export script, the module's JSON
// files, and the export files the script leaves in each terminal.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/comun.hpp"
#include "rutas/rutas.hpp"

namespace traer_metatrader {

namespace fs = std::filesystem;
using comun::Json;

// ---------------------------------------------------------------------------
// Tables.

// The export script's name: the files SCRIPT + ".mq5" and SCRIPT + ".ex5".
inline constexpr const char* SCRIPT = "Trivela_Exportar";
// The resource folder "mql5" beside the interface's folder "web".
fs::path CARPETA_SCRIPT();
// The records of the broker servers' clocks and of the candle files' origins,
// in the user data folder.
fs::path SERVIDORES();
fs::path FUENTES();

// MetaTrader 5 timeframe -> candle size; the only timeframes an export file may carry.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> TF = {
    {{"M1", "1m"}, {"M5", "5m"}, {"H1", "1h"}, {"D1", "1d"}}};
// The candle size of a timeframe; nullopt for any other text.
std::optional<std::string_view> velas_de_tf(std::string_view tf);

inline constexpr std::array<std::string_view, 20> DIVISAS = {
    "EUR", "USD", "GBP", "JPY", "CHF", "AUD", "NZD", "CAD", "SEK", "NOK",
    "DKK", "PLN", "HUF", "CZK", "TRY", "ZAR", "MXN", "SGD", "HKD", "CNH"};

// Whether a symbol starts as a US stock index does, letter case ignored:
// US30, US 100, USTEC, NAS100, NDX, SPX500, DJI, USA500, WS30...
bool INDICES_EEUU(std::string_view simbolo);

// (MetaTrader 5 symbol prefix, Binance pair), in the order an import tries them.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> REFERENCIAS = {
    {{"EURUSD", "EURUSDT"}, {"XAUUSD", "PAXGUSDT"}, {"BTCUSD", "BTCUSDT"}}};

// ---------------------------------------------------------------------------
// Installations: the real paths of the MQL5 folders that hold "Scripts",
// each once, sorted.

// The search rule as a pure function of the system, the environment and the
// home folder, so every system's branch can be tried on any of them.
std::vector<fs::path> instalaciones(rutas::Sistema sistema, const rutas::LeerEntorno& entorno, const fs::path& casa);
// The installations of this computer (HOME and the process environment).
std::vector<fs::path> instalaciones();

// Copies the script files of `carpeta_script` into "Scripts" of every
// installation (keeping their modification time and permissions) and creates
// its output folder "Files/Trivela". Returns the installations that received
// at least one script file and got the folder; an operating-system error
// leaves that installation out and the others go on.
std::vector<fs::path> instalar_script(const fs::path& carpeta_script, const std::vector<fs::path>& destinos);
std::vector<fs::path> instalar_script();

// ---------------------------------------------------------------------------
// The module's JSON files.

// The value in the file; `defecto` when it is missing, unreadable or not JSON.
Json _leer(const fs::path& p, const Json& defecto);
// Writes `d` atomically: UTF-8 without escapes, one item a line, one space a
// level. Errors pass through; the old file then stays whole.
void _guardar(const fs::path& p, const Json& d);

// ---------------------------------------------------------------------------
// Export files.

// Header keys to values (UTF-8 text; the file's bytes are Latin-1).
using Cabecera = std::map<std::string, std::string>;

// The header of an export file: its first line read as Latin-1, trimmed, that
// starts with "#TV1", split into key=value pairs. nullopt when the file
// cannot be read or is no export file.
std::optional<Cabecera> cabecera(const fs::path& ruta);
// The pairs of a header line already decoded (after the magic and its blank).
Cabecera pares_cabecera(std::string_view linea_latin1);

// The market class of a header: "forex", "indice", "materia", "cripto", "etf" or "accion".
std::string clase_de(const Cabecera& c);

// The lines of a file: "\n", "\r\n" and "\r" each end one, and a last line
// without an end counts. Errors of reading pass through.
int64_t contar_lineas(const fs::path& ruta);

// One export file as the listing shows it.
struct Exportado {
  fs::path ruta;
  std::optional<std::string> simbolo;
  std::string tf;  // candle size: "1m", "5m", "1h" or "1d"
  std::string servidor;
  std::string clase;
  std::string descripcion;
  int64_t velas = 0;
  double fecha = 0;  // modification time, UNIX seconds
  // {"ruta", "simbolo", "tf", "servidor", "clase", "descripcion", "velas", "fecha"}.
  Json json() const;
};

// The export files of the given installations, in their order, each one's
// files in path order; reference exports ("_ref_...") and files that are no
// usable export are left out.
std::vector<Exportado> exportados(const std::vector<fs::path>& instalaciones);
std::vector<Exportado> exportados();

}  // namespace traer_metatrader
