// Rules of the signal group "Patrones de gráfico": the double bottom and the
// double top.
#include "generador/evaluacion/senales_grafico.hpp"

#include <algorithm>
#include <cmath>

#include "generador/evaluacion/despacho.hpp"
#include "generador/evaluacion/indicadores_compartidos.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "generador/evaluacion/senales.hpp"

namespace generador {

namespace {

using motor::Datos;
using motor::Mascara;

// Two extremes within tol of each other, one in the older window (bars
// i-n .. i-k-1) and one in the recent window (bars i-k .. i-1), and the close
// breaking the neck line: the opposite extreme of all n bars before the bar.
// k = max(n div 2, 3); tol in thousandths of the older extreme.
Mascara doble_suelo(LabGen&, const Datos& D, const Json& p, int lado) {
  const std::int64_t n = entero(p, 0);
  const double tol = par(p, 1) / 1000;
  const std::int64_t k = std::max<std::int64_t>(comun::floor_div(n, 2), 3);
  const bool compra = es_compra(lado);
  // Lows for a double bottom, highs for a double top.
  const auto extremo = compra ? compartidos::minimos : compartidos::maximos;
  const Serie M1 = ant(*extremo(D, static_cast<double>(n - k)), k + 1);
  const Serie M2 = ant(*extremo(D, static_cast<double>(k)));
  const Serie K = ant(compra ? *compartidos::maximos(D, static_cast<double>(n))
                             : *compartidos::minimos(D, static_cast<double>(n)));
  Mascara r = cruce(D.c, K, lado);
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = r[i] && std::abs(M1[i] - M2[i]) <= tol * M1[i];
  return r;
}

constexpr ReglaDeSenal REGLAS[] = {{"doble_suelo", doble_suelo}};

}  // namespace

std::span<const ReglaDeSenal> senales_grafico() { return REGLAS; }

}  // namespace generador
