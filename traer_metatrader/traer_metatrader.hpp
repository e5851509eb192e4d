// Candles from MetaTrader 5: the module's tables, the terminals' MQL5 folders
// on this computer, the installation of the export script, the module's JSON
// files, the export files the script leaves in each terminal, the clocks of
// the brokers' servers, and the import of export files as candle files.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/comun.hpp"
#include "descargar/descargar.hpp"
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

// ---------------------------------------------------------------------------
// Broker server clocks. A server time is the server's wall-clock reading
// written as if it were UTC: UTC + (desfase + s) hours, where s is 1 while the
// clock's summer rule is in force. Rules: "europa" (Europe/London's summer
// time), "eeuu" (America/New_York's) and "ninguno".

// The rules in the order the detections try them; each with every offset
// from -6 to +14.
inline constexpr std::array<std::string_view, 3> REGLAS = {"europa", "eeuu", "ninguno"};
inline constexpr int DESFASE_MIN = -6;
inline constexpr int DESFASE_MAX = 14;

// 1 where the rule's summer time is in force at the UTC second, else 0. Any
// rule but "europa" and "ninguno" reads as New York's.
std::vector<uint8_t> _verano(std::span<const int64_t> t, std::string_view regla);

// The New York hour at which the market opens its week: 17 for currency
// pairs, 18 for gold, silver, platinum, palladium and the US stock indices.
std::optional<int> ancla_ny(std::string_view sim, std::string_view clase);

// The clock found by the week opens of one hourly file.
struct PorApertura {
  int desfase;
  std::string regla;
  double acierto;  // share of week opens on the anchor hour, 0 to 1
};
// The clock that puts most week opens (a bar more than 36 h after the one
// before) on a Sunday at `ancla` New York time; the first in the trial order
// on equal shares. nullopt with fewer than 20 week opens.
std::optional<PorApertura> detectar(std::span<const int64_t> t_srv, std::optional<int> ancla);

// Closing prices by UTC hour, ascending, one per hour.
using Serie = std::vector<std::pair<int64_t, double>>;
// The hourly closes of a Binance spot pair over the given months, from the
// public archive (the download module's setting "binance_archivo"), four
// months fetched at a time. A month the archive lacks adds nothing; nullopt
// when no month gave a row. A damaged archive or row raises.
std::optional<Serie> _binance(std::string_view par, const std::vector<descargar::Mes>& meses);

// The clock found by comparing hourly moves with a reference market.
struct PorReferencia {
  int desfase;
  std::string regla;
  double correlacion;  // of the best clock, 3 decimals
  double margen;       // over the second best, 3 decimals
};
// The clock under which the file's hour-to-hour moves correlate best with
// those of the Binance pair `par` in the months around the clock changes.
// nullopt when the reference has fewer than 500 hours or fewer than two
// clocks pair more than 300 moves. ValueError for an empty `t_srv`; errors of
// the reference fetch pass through.
std::optional<PorReferencia> detectar_referencia(std::span<const int64_t> t_srv, std::span<const double> cierres,
                                                 std::string_view par);

// The bars' UTC times under the clock (w, regla); with `diario` each time is
// 00:00 of its own server date instead.
std::vector<int64_t> a_utc(std::span<const int64_t> t_srv, int w, std::string_view regla, bool diario = false);

// The Spanish text of a stored clock ("GMT+2 en invierno, con horario de
// verano europeo (averiguado comparando con Binance)"); "sin averiguar" for
// null or an empty record. ValueError for a record without a whole "desfase"
// or with a "regla" outside the three.
std::string describir(const Json& srv);

// ---------------------------------------------------------------------------
// The import of export files as candle files.

// What became of one export file.
struct DetalleArchivo {
  std::string simbolo;  // written: the symbol part of the file's name; refused: the broker's symbol
  std::string tf;       // candle size
  bool ok = false;
  std::string clase;         // written files
  int64_t velas = 0;         // written files
  std::string desde, hasta;  // written files: UTC dates of the first and last row, or "—"
  std::string texto;         // refused files: why
  // Written: {"simbolo", "tf", "clase", "ok", "velas", "desde", "hasta"};
  // refused: {"simbolo", "tf", "ok", "texto"}.
  Json json() const;
};

struct Importacion {
  bool ok = false;  // at least one candle file written
  std::string mensaje;
  std::vector<DetalleArchivo> detalle;
};

struct OpcionesImportar {
  // The comparison with a reference market (replaced in tests).
  std::function<std::optional<PorReferencia>(std::span<const int64_t>, std::span<const double>, std::string_view)>
      detectar_referencia = traer_metatrader::detectar_referencia;
};

// Imports export files as UTC candle files: settles each broker server's
// clock (a choice in `manual`, a stored one, a comparison with a reference
// market, the week opens), stores the clocks in SERVIDORES(), writes one
// candle file per export file and records its origin in FUENTES(). `manual`
// maps a server name to {"desfase": whole hours from -12 to 14, "regla"};
// other entries are ignored; null for none. The reference exports "_ref_*.csv"
// beside the first path take part in the detection only. Both JSON files are
// changed under their lock, only in this import's own keys. A body that does
// not read, a header without "simbolo", a JSON file that exists but does not
// parse, and a failed write raise; what was written before stays, with its
// origin recorded.
Importacion importar(const std::vector<fs::path>& rutas_csv, const Json& manual = nullptr,
                     const OpcionesImportar& op = {});

}  // namespace traer_metatrader
