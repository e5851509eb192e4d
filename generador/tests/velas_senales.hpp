// Synthetic candles for the indicator and signal tests: bars one range unit
// either side of the close, opening at the previous close.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "generador/tests/datos_prueba.hpp"
#include "motor/motor.hpp"

namespace prueba {

// Bars with closes c, high c + 1, low c - 1 and volumes v (none when empty),
// hourly from 2024-01-02 00:00 UTC unless times are given.
inline std::shared_ptr<const motor::Datos> velas(const std::vector<double>& c, std::vector<double> v = {},
                                                 std::vector<std::int64_t> ts = {}) {
  auto t = std::make_shared<motor::Tabla>();
  for (std::size_t i = 0; i < c.size(); ++i) {
    t->t.push_back(ts.empty() ? utc(2024, 1, 2) + static_cast<std::int64_t>(i) * HORA : ts[i]);
    t->open.push_back(i == 0 || std::isnan(c[i - 1]) ? c[i] : c[i - 1]);
    t->high.push_back(c[i] + 1);
    t->low.push_back(c[i] - 1);
    t->close.push_back(c[i]);
  }
  t->con_volumen = !v.empty();
  t->volume = std::move(v);
  return std::make_shared<const motor::Datos>(t);
}

// Turning points of the zigzag: troughs at bars 40 and 120, peaks at 80 and 160.
inline constexpr int VALLES[] = {40, 120};
inline constexpr int PICOS[] = {80, 160};

// 200 bars: down from 100 to 60, up to 100, down, up, down again, one unit a
// bar, with a small wobble so that no indicator sits on a constant.
inline std::shared_ptr<const motor::Datos> zigzag() {
  std::vector<double> c;
  for (int i = 0; i < 200; ++i) {
    const int f = i % 80;
    const double base = f <= 40 ? 100 - f : 60 + (f - 40);
    c.push_back(base + 0.3 * std::sin(i * 1.7));
  }
  return velas(c);
}

}  // namespace prueba
