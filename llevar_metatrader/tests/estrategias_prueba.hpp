// Strategies for checking the exporters' real templates: four whose whole
// files are kept as golden files, and one per signal family whose filters
// together cover every filter kind on the strategy's own timeframe and, for
// the kinds that may move, on a higher one.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "comun/comun.hpp"
#include "generador/generador.hpp"
#include "llevar_metatrader/llevar_metatrader.hpp"

namespace estrategias_prueba {

using comun::Json;

// The date of the golden files: 13/06/2026 12:00 UTC.
constexpr double FECHA_DORADA = 1781352000;

inline Json genoma(const std::string& fam, Json p, Json filtros) {
  return Json{{"fam", fam},   {"p", std::move(p)}, {"filtros", std::move(filtros)}, {"stop", 2},
              {"tp", 3},      {"salida", "fija"},  {"be", 0},                       {"barras", 24},
              {"sesion", false}};
}

inline Json estrategia(const std::string& id, Json gen, const std::string& mercado, const std::string& tf,
                       const std::string& clase, int lado = 1) {
  return Json{{"id", id}, {"gen", std::move(gen)}, {"lado", lado}, {"mercado", mercado}, {"tf", tf}, {"clase", clase}};
}

// The four strategies of the golden files, by name.
struct Dorada {
  std::string nombre;
  Json x;
};

inline std::vector<Dorada> doradas() {
  std::vector<Dorada> out;
  // rsi with a trend filter and an RSI zone on 4h candles.
  out.push_back({"rsi_4h", estrategia("G00101",
                                      genoma("rsi", {14, 30},
                                             {{{"t", "tendencia"}, {"n", 50}, {"sobre", true}},
                                              {{"t", "rsi_zona"}, {"n", 14}, {"lim", 50}, {"sobre", true}, {"tf", "4h"}}}),
                                      "EURUSD", "1h", "forex")});
  // A stop entry with breakeven on 15-minute candles, trailing stop, session close.
  Json g = genoma("donchian", {20}, Json::array());
  g["entrada"] = {{"tipo", "stop"}, {"k", 0.5}, {"vence", 3}};
  g["be"] = 1.0;
  g["salida"] = "arrastre";
  g["sesion"] = true;
  out.push_back({"stop_15m", estrategia("G00102", g, "US500", "15m", "indice", -1)});
  // The older family "patron" on daily candles, as a portfolio of three.
  Json c = estrategia("G00103", genoma("patron", {1}, Json::array()), "Y-SPY", "1d", "etf");
  c["cartera"] = {"Y-SPY", "QQQ", "IWM"};
  c["tamano"] = "riesgo";
  c["riesgo_pct"] = 0.5;
  out.push_back({"patron_cartera", c});
  // fib_ruptura with a streak, an hour, weekdays and months.
  out.push_back({"fib_tiempo",
                 estrategia("G00104",
                            genoma("fib_ruptura", {40, 2},
                                   {{{"t", "racha"}, {"n", 3}, {"sobre", true}},
                                    {{"t", "hora"}, {"desde", 0}, {"hasta", 3}},
                                    {{"t", "dia"}, {"dias", {0, 4}}},
                                    {{"t", "mes"}, {"meses", {1, 2, 12}}}}),
                            "US30", "30m", "indice")});
  return out;
}

// A filter of kind `t` with every field any kind reads.
inline Json filtro(std::string_view t, bool sobre) {
  return Json{{"t", t},   {"n", 14},     {"lim", 50},       {"pct", 2},      {"k", 1.5},
              {"sobre", sobre}, {"dias", {0, 2}}, {"meses", {1, 6}}, {"desde", 0}, {"hasta", 3}};
}

// One strategy per signal family, on hourly candles: strategy k has filter kind
// k (modulo 29) on its own timeframe and, for the first 29, the same kind on
// 4h candles when it may move.
inline std::vector<Json> una_por_familia() {
  std::vector<Json> out;
  const auto& familias = llevar_metatrader::SOPORTADAS();
  const auto& kinds = generador::FILTROS;
  for (size_t k = 0; k < familias.size(); ++k) {
    const std::string& fam = familias[k];
    Json p = Json::array();
    if (fam == "patron") {
      p = {2};
    } else if (fam == "fib_rebote" || fam == "fib_ruptura") {
      p = {30, 1};
    } else {
      for (const auto& sen : generador::SENALES)
        if (sen.clave == fam)
          for (const auto& r : sen.rangos()) p.push_back(r.lo.json());
    }
    Json filtros = Json::array();
    const auto& kind = kinds[k % kinds.size()];
    filtros.push_back(filtro(kind.clave, k % 2 == 0));
    if (k < kinds.size() && !kind.sin_tf) {
      Json sup = filtro(kind.clave, k % 2 == 1);
      sup["tf"] = "4h";
      filtros.push_back(sup);
    }
    char id[8];
    std::snprintf(id, sizeof id, "G%05zu", 200 + k);
    out.push_back(estrategia(id, genoma(fam, p, filtros), "EURUSD", "1h", "forex", k % 3 == 0 ? -1 : 1));
  }
  return out;
}

}  // namespace estrategias_prueba
