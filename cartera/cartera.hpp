// The portfolio builder: the strategies the user may combine, their daily
// result series (kept in a cache file), measures of a daily result series,
// the weights that combine strategies into one portfolio series, the greedy
// construction of a low-correlation portfolio from a request, and the
// background task that builds one.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/comun.hpp"

namespace cartera {

using comun::Json;

// A strategy's daily results: UTC day numbers (days since 1970-01-01),
// ascending and unique, and beside each the day's result as a fraction of
// capital (0.01 = +1 %).
struct SerieDiaria {
  std::vector<std::int32_t> dias;
  std::vector<double> valores;
};

// Table of daily results: one column per strategy, one row per day, no
// missing values. The values are stored column after column, each column
// contiguous (`valores[c * filas() + fila]`).
struct Tabla {
  std::vector<std::string> columnas;
  std::vector<std::int32_t> dias;
  std::vector<double> valores;

  std::size_t filas() const { return dias.size(); }
  const double* columna(std::size_t c) const { return valores.data() + c * dias.size(); }
};

// The measures of a daily series, rounded for the user; nullopt is null.
struct Medidas {
  std::optional<double> anual;        // compound annual return, %, 2 decimals
  std::optional<double> caida;        // largest drawdown, %, 2 decimals
  std::optional<double> sharpe;       // annualised, 2 decimals
  std::optional<double> ret_dd;       // annual return over drawdown, 2 decimals
  std::optional<double> estabilidad;  // signed R² of the log equity curve, 3 decimals
  std::optional<double> ulcer;        // ulcer index, %, 2 decimals
  std::optional<double> volatilidad;  // annualised volatility, %, 2 decimals

  // The measure under its key ("anual", ..., "volatilidad"); nullopt for a
  // null value or an unknown key.
  std::optional<double> campo(std::string_view clave) const;
  // The map with the seven keys in order, null for a missing value.
  Json json() const;
};

// The keys of the measures, in their order.
inline constexpr std::array<const char*, 7> CLAVES_MEDIDAS = {
    "anual", "caida", "sharpe", "ret_dd", "estabilidad", "ulcer", "volatilidad"};

// The objectives the builder can maximise: measure key and the label shown.
struct Objetivo {
  const char* clave;
  const char* etiqueta;
};
inline constexpr std::array<Objetivo, 4> OBJETIVOS = {{
    {"sharpe", "Sharpe"},
    {"ret_dd", "Rentabilidad / caída"},
    {"estabilidad", "Estabilidad de la curva"},
    {"anual", "Rentabilidad anual"},
}};

// The measures of `n` daily results (all null below 20 values; 252 days a year).
Medidas medidas(const double* r, std::size_t n);
inline Medidas medidas(const std::vector<double>& r) { return medidas(r.data(), r.size()); }

// Weights of the table's columns, in column order, adding up to 1: inverse
// sample deviation when `modo` is "volatilidad" (a column that never varies
// gets 0; every column 1/k when all are so), 1/k for any other mode.
std::vector<double> pesos_de(const Tabla& df, std::string_view modo);

// The portfolio's daily series (each row's weighted sum of the columns) and its weights.
struct Combinacion {
  std::vector<double> serie;
  std::vector<double> pesos;
};
Combinacion combinar(const Tabla& df, std::string_view modo);

// The value of `m` under `objetivo`, or -1e9 when it is null or no measure:
// the builder maximises it, so a missing value ranks below every real one.
double valor(const Medidas& m, std::string_view objetivo);

// Loads one strategy's daily series and the first day of its blind stretch
// (date text "YYYY-MM-DD"), or throws. The portfolio task passes the series
// of the strategy bank; tests pass their own.
using Cargador = std::function<std::pair<SerieDiaria, std::string>(const std::string& id)>;

// Builds the portfolio of a request (`peticion`: ids, max_n, max_corr,
// objetivo, pesos, obligatorias) and returns its result record, or a refusal
// record ("ok" false) when fewer than two strategies load or their common
// history is shorter than 120 days. A strategy that fails to load is left out
// with its error under "errores". Bad request fields (a `max_n` that is no
// whole number) throw for the caller to report.
Json construir(const Json& peticion, const Cargador& cargar);

// UTC date text "YYYY-MM-DD" of a day number.
std::string texto_fecha(std::int32_t dia);

// ---------------------------------------------------------------------------
// Candidates, daily series and the task.

// The portfolio folder (requests, results and the series cache) and the
// series cache file in it. Computed at each call: nothing is created or read.
std::filesystem::path CARPETA();
std::filesystem::path CACHE();

// A strategy the user may put into a portfolio: an approved strategy of the
// bank or of the archive of fully tested strategies.
struct Candidata {
  std::string id;
  Json mercado, tf, lado;  // as stored
  std::string regla;       // the entry rule's first 160 characters ("" when none)
  Json pro;                // verdict of the full robustness test in the results file, or null
  Json ciegas;             // blind-stretch measures as stored, or null
  // id, mercado, tf, lado, regla, bot (always false), pro, ciegas.
  Json json() const;
};

// Every candidate, in ascending order of id. A bank entry replaces the archive
// line of the same id; damaged archive lines are skipped, and so are bank
// entries that are not maps (each handed to `apartada`, when given, to be
// reported). Reads only. A bank entry without id, or an approved entry
// without mercado, tf or lado, throws.
std::vector<Candidata> candidatas(const std::function<void(const Json& entrada)>& apartada = {});

// One closed trade as the series needs it: exit-bar time (UTC ns) and net
// contribution to capital as a fraction.
struct Cierre {
  std::int64_t salida;
  double neto;
};

// What the series of one strategy needs: its genome's duplicate key, its
// start, blind-stretch start and reserve start times (UTC ns), and its
// backtest from the start to the reserve.
struct FuenteSerie {
  std::string clave;
  std::int64_t inicio = 0, corte = 0, reserva = 0;
  std::function<std::vector<Cierre>()> correr;
};
using CargarFuente = std::function<FuenteSerie(const std::string& id)>;

// The strategy of the bank or of an archive (robustez::cargar) with the
// backtest of its lab. robustez::EstrategiaNoEncontrada ("No encuentro <id>")
// when it is nowhere.
FuenteSerie fuente_banco(const std::string& id);

// The daily series of strategy `id` from its start to its reserve start
// (every Monday to Friday, plus any other day on which a trade closed) and
// the date text of its blind-stretch start. The backtest runs only when the
// cache holds no entry for the id's genome key and cut times; the new entry
// replaces the id's older one and the cache file is replaced atomically.
// Errors of the loader and of the backtest reach the caller.
std::pair<SerieDiaria, std::string> serie(const std::string& id, const CargarFuente& cargar = fuente_banco);

// The portfolio task: "cartera <carteras/NAME.peticion.json> <carteras/NAME.json>".
// Builds the portfolio of the request and writes the result with the request
// under "peticion" (a failed build writes {ok: false, texto: "Error: ...",
// peticion}); prints the result's text. Paths outside the portfolio folder, or
// not of that form, and a request that cannot be read end it with a message
// and a non-zero status, writing nothing.
int tarea(const std::vector<std::string>& args);

}  // namespace cartera
