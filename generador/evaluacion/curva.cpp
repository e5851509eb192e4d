// The dated points of a trade list's compounded equity curve.

#include "generador/evaluacion/curva.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "generador/evaluacion/medidas.hpp"
#include "generador/evaluacion/nota.hpp"
#include "generador/evaluacion/filtros_usuario.hpp"
#include "motor/robusto.hpp"

namespace generador {

Json curva(std::span<const motor::Operacion> ops, std::int64_t n) {
  if (n < 0) throw comun::ValueError("Number of samples, " + std::to_string(n) + ", must be non-negative.");
  Json puntos = Json::array();
  const auto L = static_cast<std::int64_t>(ops.size());
  const std::int64_t k = std::min(n, L);
  if (k == 0) return puntos;
  // Evenly spread positions from the first trade to the last, as a floating
  // point step truncated to whole positions (the last is the last trade).
  const double paso = k > 1 ? static_cast<double>(L - 1) / static_cast<double>(k - 1) : 0.0;
  auto posicion = [&](std::int64_t j) {
    return k > 1 && j == k - 1 ? L - 1 : static_cast<std::int64_t>(static_cast<double>(j) * paso);
  };
  double equidad = 1.0;
  std::int64_t j = 0, siguiente = posicion(0);
  for (std::int64_t i = 0; i < L && j < k; ++i) {
    const motor::Operacion& o = ops[static_cast<std::size_t>(i)];
    equidad *= 1.0 + o.neto;
    if (i != siguiente) continue;
    puntos.push_back(Json::array({motor::fecha_utc(o.salida), comun::py_round((equidad - 1.0) * 100.0, 2)}));
    if (++j < k) siguiente = posicion(j);
  }
  return puntos;
}

}  // namespace generador
