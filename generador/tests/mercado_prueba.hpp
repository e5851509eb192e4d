// Candle files for the tests that build real labs: a deterministic hourly
// series with an upward drift, written into the current data folder.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace mercado_prueba {

// `n` hourly bars from 2023-01-02 00:00 UTC of market `clase`_`sim`; volume 0
// on every bar when `volumen` is false.
inline void escribir(const std::string& clase, const std::string& sim, int n = 6000, bool volumen = true,
                     unsigned semilla = 1) {
  std::string s;
  std::uint64_t x = 88172645463325252ULL + semilla;
  double p = 100;
  for (int i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const double u = static_cast<double>(x >> 11) / 9007199254740992.0 - 0.5;  // -0.5 .. 0.5
    const double o = p;
    const double c = p * (1 + 0.0004 + 0.008 * u + 0.002 * std::sin(0.05 * i));
    char b[160];
    std::snprintf(b, sizeof b, "%lld,%.5f,%.5f,%.5f,%.5f,%d\n", 1672617600LL + 3600LL * i, o,
                  std::max(o, c) * 1.002, std::min(o, c) * 0.998, c, volumen ? 1000 + i % 50 : 0);
    s += b;
    p = c;
  }
  pruebas::escribir(rutas::MERCADOS() / (clase + "_" + sim + ".csv"), s);
}

}  // namespace mercado_prueba
