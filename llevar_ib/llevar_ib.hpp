// The Interactive Brokers exporter's public names: a bank strategy as a
// self-contained Python robot, one file per market of a portfolio; the default
// contract of a market, the data source of its candle file, the candles the
// robot asks for to rebuild those of the backtest, and the tables behind them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "comun/comun.hpp"

namespace llevar_ib {

using comun::Json;
namespace fs = std::filesystem;

// The filter kinds the robot's calculation core computes: all 29 of the catalogue.
inline constexpr std::array<std::string_view, 29> FILTROS_NUCLEO{
    "tendencia",  "media_sube", "medias_alineadas", "di_dir",       "macd_signo",    "supertrend_dir",
    "nube",       "pendiente_f", "roc",             "rsi_zona",     "estoc_zona",    "cci_zona",
    "adx",        "volatilidad", "atr_sube",        "bb_ancho",     "vela_grande",   "zona_fib",
    "cerca_maximo", "sobre_pivote", "vela_previa",  "racha",        "volumen_alto",  "obv_tendencia",
    "mfi_zona",   "sobre_vwap",  "dia",             "mes",          "hora"};
bool en_nucleo(std::string_view t);

// Minute timeframe -> Interactive Brokers bar size.
struct FilaBarra {
  std::string_view tf, barra;
};
inline constexpr std::array<FilaBarra, 5> BARRA{{
    {"1m", "1 min"}, {"5m", "5 mins"}, {"10m", "10 mins"}, {"15m", "15 mins"}, {"30m", "30 mins"}}};
// The bar size of a minute timeframe; none for any other.
std::optional<std::string_view> barra(std::string_view tf);

// Bars per day by market kind ("bolsa", "24h") are generador::VELAS_DIA.

// The data source recorded in fuentes_datos.json for the candle file of
// `clase`_`mercado`; none when there is none, when the file is missing or
// unreadable, or when the entry or its "fuente" is not what it should be.
std::optional<std::string> fuente_de(std::string_view clase, std::string_view mercado);

// Contrato de IB por defecto para el mercado del backtest (el usuario puede
// cambiarlo al principio del archivo): {"tipo", "simbolo", "bolsa", "moneda",
// ["vencimiento",] "paso", "tick"}.
Json contrato(std::string_view clase, std::string_view mercado);

// Whether the strategy record `x` can be exported to Interactive Brokers, and
// the motive when not. KeyError for a record without "gen", a genome without
// "fam" or a filter without "t".
std::pair<bool, std::string> exportable(const Json& x);

// Which candles the robot asks Interactive Brokers for in order to rebuild
// those of the backtest.
struct PlanVelas {
  std::string velas;     // "minutos", "dia", "bolsa_1h" or "hora"
  std::string barra_ib;  // the bar size to request
  bool solo_sesion_regular = false;
  bool bolsa = false;    // candles counted in exchange-session bars
  bool operator==(const PlanVelas&) const = default;
};
// The plan of record `x` (its "clase", "mercado" and "tf"; the data source of
// its candle file is read anew).
PlanVelas _velas(const Json& x);

// The bars of the requested size the robot loads: the candles of `tf` the
// genome needs (`necesarias`, at least 1500 after a 10 % margin, plus 50)
// converted through the bars per day of the plan's base timeframe. KeyError
// for a timeframe that is not one of the nine.
int64_t historia_base(int64_t necesarias, std::string_view tf, const PlanVelas& plan);

// The API client id of a robot: 100 plus (the digits of the id as a number,
// plus the market's position in the portfolio) modulo 800.
int cliente(std::string_view id, size_t posicion);

// The line end of the robot file on disk on this system.
#ifdef _WIN32
inline constexpr std::string_view FIN_LINEA = "\r\n";
#else
inline constexpr std::string_view FIN_LINEA = "\n";
#endif

// The folder holding nucleo.py and robot_ib.py: the resource folder "robots"
// unless apuntar_aqui chose another (tests). Safe from any thread.
const fs::path& AQUI();
void apuntar_aqui(const fs::path& carpeta);
// The output folder: exportadas/ib in the user data folder.
fs::path EXPORTADAS();

// Exports `x` as one robot per market: the reply {"ok", "ruta", "nombre",
// "codigo", "texto", "archivos"}, or {"ok": false, "texto"} for a strategy that
// cannot be exported. The files on disk end their lines with `fin_linea`; the
// replies carry "\n". Errors (a missing robot file, a missing field, an id or
// market that cannot name a file, a value without a Python literal) are raised.
Json exportar(const Json& x, std::string_view fin_linea = FIN_LINEA);
// Writes the robot of `x` on its one market; the reply {"ok", "ruta", "nombre",
// "codigo", "texto"}. `cartera` is the list of markets of a portfolio of two or more.
Json _uno(const Json& x, double fraccion = 1.0, const std::string& sufijo = "",
          const std::optional<Json>& cartera = std::nullopt, std::string_view fin_linea = FIN_LINEA);

}  // namespace llevar_ib
