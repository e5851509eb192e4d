// The NinjaTrader 8 exporter's public names: a bank strategy as the C# source
// file of a NinjaScript strategy, one per market of a portfolio. Its signal
// and filter code is the MetaTrader 5 exporter's, rewritten to C#.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "comun/comun.hpp"

namespace llevar_ninjatrader {

using comun::Json;
namespace fs = std::filesystem;

// MQL5 code as C#: the math functions become those of the Math class and the
// array declarations C# arrays made by Arr() or new double[n]. None for none.
std::optional<std::string> a_csharp(const std::optional<std::string>& cod);
// The C# body of the signal method; none for a family without code.
std::optional<std::string> senal(std::string_view fam, const Json& p);
// The C# statement of a filter and, on a higher timeframe, its public method.
std::pair<std::optional<std::string>, std::optional<std::string>> filtro_completo(const Json& z, int j);

// The strategy timeframes: the minutes of the chart bars the strategy runs on,
// the minutes of a strategy bar and the seconds of a bar built by grouping
// 60-minute bars (0 where the chart's own bars are used).
struct FilaTf {
  std::string_view tf;
  int mbase, mins, agr;
};
inline constexpr std::array<FilaTf, 9> TF{{
    {"1m", 1, 1, 0},
    {"5m", 5, 5, 0},
    {"10m", 10, 10, 0},
    {"15m", 15, 15, 0},
    {"30m", 30, 30, 0},
    {"1h", 60, 60, 0},
    {"3h", 60, 180, 10800},
    {"4h", 60, 240, 14400},
    {"1d", 60, 1440, 86400},
}};

// The template folder holding plantilla.cs and biblioteca.cs: the resource
// folder "ninja" unless apuntar_aqui chose another (tests).
const fs::path& AQUI();
void apuntar_aqui(const fs::path& carpeta);
// The output folder: exportadas/ninjatrader in the user data folder.
fs::path EXPORTADAS();

// The MetaTrader 5 exporter's test, unchanged.
std::pair<bool, std::string> exportable(const Json& x);
// Exports `x` as one NinjaScript strategy per market; the reply as the
// MetaTrader 5 exporter's, with its own texts.
Json exportar(const Json& x);
Json _exportar_uno(const Json& x, double fraccion = 1.0, const std::string& sufijo = "",
                   const std::optional<Json>& cartera = std::nullopt);

}  // namespace llevar_ninjatrader
