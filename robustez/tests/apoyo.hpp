// Test support of the robustness tests: a small hourly market written into
// the current data folder, a bank strategy record on it, and a fresh data
// folder with the generator's paths and lab cache pointed at it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "comun/comun.hpp"
#include "generador/generador.hpp"
#include "motor/motor.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace apoyo {

using comun::Json;

// `n` hourly candles of market `clase`_`sim` from 2023-01-02 00:00 UTC: a
// seeded random walk with a slow wave, so simple signals trade on it.
inline void escribir_mercado(const std::string& clase, const std::string& sim, int n = 3000) {
  std::string s;
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  double p = 100;
  for (int i = 0; i < n; ++i) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    const double u = static_cast<double>(x >> 11) / 9007199254740992.0 - 0.5;
    const double o = p;
    const double c = p * (1 + 0.01 * u + 0.003 * std::sin(0.03 * i));
    char b[160];
    std::snprintf(b, sizeof b, "%lld,%.5f,%.5f,%.5f,%.5f,%d\n", 1672617600LL + 3600LL * i, o,
                  std::max(o, c) * 1.001, std::min(o, c) * 0.999, c, 1000 + i % 37);
    s += b;
    p = c;
  }
  pruebas::escribir(rutas::MERCADOS() / (clase + "_" + sim + ".csv"), s);
}

inline Json genoma() {
  return {{"fam", "ema"},     {"p", {9, 30}}, {"filtros", Json::array()}, {"stop", 2.0}, {"barras", 24},
          {"salida", "fija"}, {"tp", 2.0},    {"be", 0},                  {"sesion", false}};
}

// A bank record of genoma() on forex EURUSD, long.
inline Json registro(const std::string& ident) {
  return {{"id", ident}, {"clase", "forex"}, {"mercado", "EURUSD"}, {"tf", "1h"}, {"lado", 1}, {"gen", genoma()}};
}

// A fresh data folder with one market, the generator's bank paths in it and
// an empty lab cache (a lab built over another folder must not be reused).
struct Datos {
  pruebas::DatosTemporales datos;
  Datos() {
    motor::iniciar();
    generador::instalar();
    generador::apuntar_banco(rutas::BANCO());
    generador::_LABS().clear();
    escribir_mercado("forex", "EURUSD");
  }
  ~Datos() { generador::_LABS().clear(); }
};

}  // namespace apoyo
