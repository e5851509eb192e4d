// The portfolio builder: measures of a daily result series, the weights that
// combine strategies into one portfolio series, and the greedy construction
// of a low-correlation portfolio from a request.
#pragma once

#include <array>
#include <cstdint>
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

}  // namespace cartera
