// The MetaTrader 5 exporter's public names. So far its pure parts: the MQL5
// literals of numbers, the body of the Expert Advisor's signal function for a
// genome's family, the statements of its filters, the tables of the exporter
// and the names the template and library give the generated code.
#pragma once

#include <array>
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

}  // namespace llevar_metatrader
