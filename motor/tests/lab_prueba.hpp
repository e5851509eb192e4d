// Synthetic markets held in memory for the lab's tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "motor/motor.hpp"

namespace lab_prueba {

inline constexpr std::int64_t SEG = 1'000'000'000;
inline constexpr std::int64_t HORA = 3600 * SEG;
inline constexpr std::int64_t DIA = 24 * HORA;
inline constexpr std::int64_t ENERO_2024 = 1704067200 * SEG;  // 2024-01-01 00:00 UTC

// n bars from t0, one every `paso` ns, closing at cierre(i) (a gentle wave by
// default); open = close, high = close + 1, low = close - 1, volume i + 1.
inline std::shared_ptr<motor::Tabla> tabla(size_t n, std::int64_t t0 = ENERO_2024, std::int64_t paso = HORA,
                                           std::function<double(size_t)> cierre = {}) {
  auto d = std::make_shared<motor::Tabla>();
  for (size_t i = 0; i < n; ++i) {
    double c = cierre ? cierre(i) : 100 + 5 * std::sin(0.1 * static_cast<double>(i));
    d->t.push_back(t0 + static_cast<std::int64_t>(i) * paso);
    d->open.push_back(c);
    d->high.push_back(c + 1);
    d->low.push_back(c - 1);
    d->close.push_back(c);
    d->volume.push_back(static_cast<double>(i + 1));
  }
  return d;
}

}  // namespace lab_prueba
