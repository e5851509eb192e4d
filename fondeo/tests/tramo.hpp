// A daily series as the trades that give it back, for the tests of the
// evaluation, the detail and live challenges.
#pragma once

#include <cstdint>
#include <vector>

#include "motor/motor.hpp"

namespace tramo_prueba {

constexpr std::int64_t DIA_NS = 86'400'000'000'000;
constexpr std::int64_t LUNES = 19723;  // 2024-01-01, a Monday

// UTC midnight, in nanoseconds, of the i-th business day from LUNES.
inline std::int64_t habil(size_t i) { return (LUNES + static_cast<std::int64_t>(i / 5 * 7 + i % 5)) * DIA_NS; }

// A trade closing at noon of the day that starts at `dia` (UTC ns) with result `neto`.
inline motor::Operacion operacion(std::int64_t dia, double neto) {
  return {dia, dia + DIA_NS / 2, neto, {}, 1, 0, neto};
}

// One trade for each business day with a result, and the stretch that holds
// them all, so diario() gives the series back.
struct Tramo {
  std::vector<motor::Operacion> ops;
  std::int64_t desde = 0, hasta = 0;
};
inline Tramo tramo(const std::vector<double>& x) {
  Tramo t;
  t.desde = habil(0);
  t.hasta = habil(x.size() - 1) + DIA_NS - 1;
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i] != 0) t.ops.push_back(operacion(habil(i), x[i]));
  return t;
}

}  // namespace tramo_prueba
