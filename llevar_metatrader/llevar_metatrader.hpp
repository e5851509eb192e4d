// The MetaTrader 5 exporter's public names: a bank strategy as the source file
// of an MQL5 Expert Advisor, one per market of a portfolio; the MQL5 literals of
// numbers, the body of the signal function of a genome's family, the statements
// of its filters, the exporter's tables and the names the template and library
// give the generated code; and the template filling and file writing that the
// other exporters share.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/comun.hpp"

namespace llevar_metatrader {

using comun::Json;

// Number literals of the generated MQL5 (and C#) code. Both take a number or a
// text that reads as a number and throw ValueError/TypeError on anything else,
// and on values that have no literal (NaN, infinities).
// Double literal: a whole value as all its decimal digits plus ".0" (14.0,
// 100000000000000000000.0), any other value as Python's repr (2.5, 5e-05).
std::string f(const Json& x);
// Integer literal: rounded to the nearest whole number, halves to even; "0" for
// values that round to minus zero.
std::string _i(const Json& x);

// The signal families that have an MQL5 body, sorted (54 names).
const std::vector<std::string>& SOPORTADAS();

// Body of the Expert Advisor's function Senal(i, lado) for the family `fam` and
// the genome's parameter list `p` (absent, null or a list of numbers); none for
// a family that is not one of the 54. Lines begin with three spaces and are
// joined by line feeds, with none after the last line. Throws when a parameter
// in positions 0 to 2 is not a number or when the Fibonacci level or pattern
// pair index is outside its table.
std::optional<std::string> senal(std::string_view fam, const Json& p);

// One filter of a genome as MQL5: the statements it needs first (empty when it
// needs none) and a bool expression on candle i.
struct CodigoFiltro {
  std::string preparacion;
  std::string condicion;
};
// None for a filter type that is not one of the 29. Its "tf" is not read.
std::optional<CodigoFiltro> filtro(const Json& z);

// A filter as the Expert Advisor receives it: the statement of its filter check
// and, for a filter on a higher timeframe, the function FiltroSup<j> that the
// statement calls. Both none when `filtro` gives none.
struct FiltroCompleto {
  std::optional<std::string> sentencia;
  std::optional<std::string> funcion;
};
// `j` is the filter's position in the genome's list. Throws when "tf" is not
// empty and not a key of SEG_TF.
FiltroCompleto filtro_completo(const Json& z, int j);

// Higher timeframes a filter of an exported strategy may use, with the seconds
// of one of their bars.
struct SegundosTf {
  std::string_view tf;
  int segundos;
};
inline constexpr std::array<SegundosTf, 4> SEG_TF{{{"1h", 3600}, {"3h", 10800}, {"4h", 14400}, {"1d", 86400}}};
// The seconds of `tf` in SEG_TF; none when it is not a key.
std::optional<int> segundos_tf(std::string_view tf);

// What the Expert Advisor's template and library define for the generated code.
enum class ClaseNombre { serie, valor, funcion, matematica };
struct NombreBiblioteca {
  std::string_view nombre;
  ClaseNombre clase;
};
inline constexpr std::array<NombreBiblioteca, 58> NOMBRES_BIBLIOTECA{{
    {"O", ClaseNombre::serie},           {"H", ClaseNombre::serie},
    {"L", ClaseNombre::serie},           {"C", ClaseNombre::serie},
    {"V", ClaseNombre::serie},           {"NYDOW", ClaseNombre::serie},
    {"NYMES", ClaseNombre::serie},       {"NYMIN", ClaseNombre::serie},
    {"N", ClaseNombre::valor},           {"NV", ClaseNombre::valor},
    {"ADOSC", ClaseNombre::funcion},     {"ADX", ClaseNombre::funcion},
    {"AROON", ClaseNombre::funcion},     {"ATR", ClaseNombre::funcion},
    {"BBANDS", ClaseNombre::funcion},    {"BajaBajo", ClaseNombre::funcion},
    {"CCI", ClaseNombre::funcion},       {"Cruza", ClaseNombre::funcion},
    {"CruzaNivel", ClaseNombre::funcion}, {"DIARIO", ClaseNombre::funcion},
    {"DMI", ClaseNombre::funcion},       {"Dim", ClaseNombre::funcion},
    {"EMA", ClaseNombre::funcion},       {"ICHIMOKU", ClaseNombre::funcion},
    {"KAMA", ClaseNombre::funcion},      {"MFI", ClaseNombre::funcion},
    {"MaxPrevio", ClaseNombre::funcion}, {"MaxV", ClaseNombre::funcion},
    {"Mayor", ClaseNombre::funcion},     {"Mediana", ClaseNombre::funcion},
    {"Menor", ClaseNombre::funcion},     {"MinPrevio", ClaseNombre::funcion},
    {"MinV", ClaseNombre::funcion},      {"OBV", ClaseNombre::funcion},
    {"PATRON", ClaseNombre::funcion},    {"PENDIENTE", ClaseNombre::funcion},
    {"PorK", ClaseNombre::funcion},      {"PosEnDia", ClaseNombre::funcion},
    {"PrepararSup", ClaseNombre::funcion}, {"ROC", ClaseNombre::funcion},
    {"RSI", ClaseNombre::funcion},       {"Restar", ClaseNombre::funcion},
    {"RestaurarBase", ClaseNombre::funcion}, {"SAR", ClaseNombre::funcion},
    {"SMA", ClaseNombre::funcion},       {"STOCHK", ClaseNombre::funcion},
    {"SUPERTREND", ClaseNombre::funcion}, {"SubeSobre", ClaseNombre::funcion},
    {"ULTOSC", ClaseNombre::funcion},    {"VWAP", ClaseNombre::funcion},
    {"WILLR", ClaseNombre::funcion},     {"WMA", ClaseNombre::funcion},
    {"ok", ClaseNombre::funcion},        {"MathAbs", ClaseNombre::matematica},
    {"MathFloor", ClaseNombre::matematica}, {"MathMax", ClaseNombre::matematica},
    {"MathMin", ClaseNombre::matematica}, {"MathSqrt", ClaseNombre::matematica},
}};
// True when `nombre` is in NOMBRES_BIBLIOTECA.
bool en_biblioteca(std::string_view nombre);

// ---------------------------------------------------------------------------
// The export of a bank strategy.

namespace fs = std::filesystem;

// The strategy timeframes: the chart period the Expert Advisor runs on, the
// minutes of a strategy bar and the seconds of a bar built by grouping hourly
// bars (0 where the chart's own bars are used).
struct FilaTf {
  std::string_view tf, periodo;
  int minutos, agrupar;
};
inline constexpr std::array<FilaTf, 9> TF{{
    {"1m", "PERIOD_M1", 1, 0},
    {"5m", "PERIOD_M5", 5, 0},
    {"10m", "PERIOD_M10", 10, 0},
    {"15m", "PERIOD_M15", 15, 0},
    {"30m", "PERIOD_M30", 30, 0},
    {"1h", "PERIOD_H1", 60, 0},
    {"3h", "PERIOD_H1", 180, 10800},
    {"4h", "PERIOD_H1", 240, 14400},
    {"1d", "PERIOD_H1", 1440, 86400},
}};

// The template folder holding plantilla.mq5 and biblioteca.mqh: the resource
// folder "mql5" unless apuntar_aqui chose another (tests). Safe from any thread.
const fs::path& AQUI();
void apuntar_aqui(const fs::path& carpeta);
// The output folder: exportadas/mt5 in the user data folder.
fs::path EXPORTADAS();

// Whether the strategy record `x` can be exported, and the motive when not.
std::pair<bool, std::string> exportable(const Json& x);
// Exports `x` as one Expert Advisor per market: the reply {"ok", "ruta",
// "nombre", "codigo", "texto", "archivos"}, or {"ok": false, "texto"} for a
// strategy that cannot be exported. Errors (a missing template, a missing field,
// an id or market that cannot name a file) are raised before any file is written
// for them.
Json exportar(const Json& x);
// Writes the Expert Advisor of `x` on its one market; the reply {"ok", "ruta",
// "nombre", "codigo", "texto"}.
Json _exportar_uno(const Json& x, double fraccion = 1.0, const std::string& sufijo = "",
                   const std::optional<Json>& cartera = std::nullopt);

// ---------------------------------------------------------------------------
// Shared by the exporters.
namespace comunes {

// The clock that dates an export (seconds since 1970); tests fix it.
inline double (*RELOJ)() = comun::ahora;
// The local date of an export, "%d/%m/%Y".
std::string fecha();

// A required field of a record; KeyError naming it when absent.
const Json& campo(const Json& x, const char* clave);
// The market without the "Y-" that starts the name of a daily candle file (a
// "Y-" inside a name, as in "SPY-IB", is part of it).
std::string sin_y(std::string_view s);
// The markets of `x`: a copy of "cartera" when it is a non-empty list, else "mercado".
std::vector<std::string> mercados(const Json& x);
// ValueError unless the id is made of ASCII letters, digits, "_" and "-".
void comprobar_id(const std::string& id);
// ValueError unless the market is 1 to 24 letters, digits or ". ^ = _ -" without "..".
void comprobar_mercado(const std::string& m);
// The motive to refuse a portfolio two of whose markets give one file name;
// empty when every name is its own.
std::string nombre_repetido(const std::vector<std::string>& mercados, const std::vector<std::string>& nombres);
// The refusal of an export: "ok" false and "texto" = id + " todavía no se
// puede exportar a " + plataforma + ": " + motivo + ".".
Json rechazo(const Json& id, std::string_view plataforma, const std::string& motivo);
// The rules of a genome as the exporters print them: without "filtros" it has
// none and without "tp" its target is 0, as the exported code reads it.
Json reglas(const Json& gen, double lado);

// Placeholder values shared by the templates, in their order of replacement.
struct Valores {
  std::string riesgo, apal, rth, lado, stop, tp, salida, be, barras, sesion, entrada, entrada_k, entrada_vence, historia,
      fraccion;
};
// The bars of history to load: the larger of 1500 and 1.1 times the bars the
// genome needs, truncated.
int64_t historia(int64_t necesarias);
Valores valores(const Json& x, const Json& gen, double fraccion);
// The markets of a portfolio, each without "Y-", joined by ", ".
std::string lista_cartera(const Json& cartera);
// Calls `uno` for every market with a copy of `x` on that market alone, its
// share 1/n, its suffix and, for two or more markets, the list of markets;
// gives the first reply with "archivos", the replies of all.
using ExportarUno = std::function<Json(const Json& x, double fraccion, const std::string& sufijo,
                                       const std::optional<Json>& cartera)>;
Json por_mercado(const Json& x, const std::vector<std::string>& mercados, const std::vector<std::string>& sufijos,
                 const ExportarUno& uno);
// The "nombre" of every file of a reply, joined by ", ".
std::string nombres_archivos(const Json& respuesta);
// The rules block: the entry, the filters ("  y si "), the exit, then `mercado`
// and, for a portfolio, `cartera`; each line after `prefijo`.
std::string bloque_reglas(const Json& reglas, std::string_view prefijo, const std::string& mercado,
                          const std::string& cartera);

using Marcadores = std::vector<std::pair<std::string, std::string>>;
// The values RIESGO, APAL and RTH; and LADO to ENTRADA_VENCE, in that order.
Marcadores tamano(const Valores& v);
Marcadores ejecucion(const Valores& v);

// A template folder: a resource folder found when first asked for, or the one
// a test pointed at.
class Carpeta {
 public:
  explicit Carpeta(const char* recurso) : recurso_(recurso) {}
  const fs::path& ruta();
  void apuntar(const fs::path& carpeta);

 private:
  const char* recurso_;
  std::mutex cerrojo_;
  std::optional<fs::path> ruta_;
};

// The names of the files of `x` on its markets, checked: the id and every
// market (ValueError otherwise); `motivo` tells why, when two files would
// share a name, the export is refused (empty otherwise).
struct Archivos {
  std::vector<std::string> mercados, sufijos, nombres;
  std::string motivo;
};
Archivos archivos(const Json& x, std::string (*sufijo)(const std::string& mercado),
                  std::string (*nombre)(const std::string& id, const std::string& sufijo));
// The reply of one written file.
Json respuesta(const fs::path& ruta, const std::string& nombre, const std::string& codigo, const std::string& texto);
// A template or library read as UTF-8 text with its line ends as "\n".
// OSError when it cannot be read.
std::string leer_texto(const fs::path& ruta);
// Every "{{name}}" replaced, in the order given, each on the text left by the
// ones before it.
std::string rellenar(std::string texto, const Marcadores& m);
// Writes `codigo` to `carpeta`/`nombre` (folder created) atomically as UTF-8,
// with a byte-order mark when `bom`, each "\n" written as `fin_linea`;
// returns the path.
fs::path escribir(const fs::path& carpeta, const std::string& nombre, const std::string& codigo, bool bom = true,
                  std::string_view fin_linea = "\r\n");

}  // namespace comunes

}  // namespace llevar_metatrader
