// Candles as the system's own candle files lay them out, for the robot's
// Python: one line per bar, UTC seconds, open, high, low, close, volume.
#pragma once

#include <cstdio>
#include <string>

#include "motor/motor.hpp"
#include "pruebas/mercados.hpp"

namespace velas_csv {

inline std::string csv(const motor::Tabla& d) {
  std::string s;
  char linea[256];
  for (size_t i = 0; i < d.filas(); ++i) {
    std::snprintf(linea, sizeof linea, "%lld,%.17g,%.17g,%.17g,%.17g,%.17g\n",
                  static_cast<long long>(d.t[i] / pruebas::SEG), d.open[i], d.high[i], d.low[i], d.close[i],
                  d.volume[i]);
    s += linea;
  }
  return s;
}

// Appends bar `i` of `de` to `a` at the time `t` (UTC nanoseconds).
inline void copiar_barra(const motor::Tabla& de, size_t i, motor::Tabla& a, std::int64_t t) {
  a.t.push_back(t);
  a.open.push_back(de.open[i]);
  a.high.push_back(de.high[i]);
  a.low.push_back(de.low[i]);
  a.close.push_back(de.close[i]);
  a.volume.push_back(de.volume[i]);
}

}  // namespace velas_csv
