// Candle files for the engine's tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace velas_prueba {

inline constexpr int64_t ENERO_2024 = 1704067200;  // 2024-01-01 00:00 UTC

// One bar as a file line: a smooth positive series with volume.
inline std::string fila(int64_t t, size_t i) {
  double p = 100 + 5 * std::sin(0.1 * static_cast<double>(i));
  char b[128];
  std::snprintf(b, sizeof b, "%lld,%.4f,%.4f,%.4f,%.4f,%zu\n", static_cast<long long>(t), p, p + 1, p - 1, p + 0.5,
                1000 + i);
  return b;
}

// n bars from t0, one every `paso` seconds.
inline std::string filas(size_t n, int64_t t0 = ENERO_2024, int64_t paso = 3600) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += fila(t0 + static_cast<int64_t>(i) * paso, i);
  return s;
}

}  // namespace velas_prueba
