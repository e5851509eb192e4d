// The test against chance of risk-sized strategies and the result of a trade
// in R (multiples of what it risked down to its stop).
#include <algorithm>

#include "generador/evaluacion/estrategia.hpp"
#include "generador/evaluacion/dias_ny.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "generador/genoma/valores.hpp"

namespace generador {

double LabGen::azar_con(comun::Azar& g, const Json& c, const std::vector<motor::Clave>& mb,
                        const std::vector<motor::Operacion>& ops, std::int64_t ta, std::int64_t tb, double liston,
                        std::int64_t n) {
  const Tamano t = Tamano::de_estrategia(c);
  if (!t.riesgo) return motor::Lab::azar_con(g, c, mb, ops, ta, tb, liston, n);
  // Each replay is sized at its own signal bar and pays its own cost, as the
  // real trades were priced by correr.
  const auto pl = std::min<std::int64_t>(static_cast<std::int64_t>(mb.size()), motor::PLAZAS);
  return prueba_azar(g, c, mb, ops, ta, tb, liston, n,
                     [&](const motor::Clave& k, const motor::Datos& D, std::int64_t i, double bruto) {
                       const double f = t.fraccion(D, i);
                       return (f * bruto - coste_f(k, f, pl, 1.0)) / static_cast<double>(pl);
                     });
}

double LabGen::r_mult(const Json& c, const motor::Operacion& o, std::int64_t M) {
  const motor::DatosPtr D = datos(o.mercado, comun::campo(c, "tf").get<std::string>());
  const double d = Tamano::distancia(*D, o.vela, comun::a_double(comun::campo(c, "stop")));
  const double f = Tamano::de_estrategia(c).fraccion(*D, o.vela);
  if (!(d > 0) || !(f > 0)) return 0.0;
  return o.neto * static_cast<double>(M) / (f * d);
}

}  // namespace generador
