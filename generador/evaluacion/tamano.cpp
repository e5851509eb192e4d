// The sizing of a strategy: its stored settings and the risk-based share of
// each trade.
#include "generador/evaluacion/tamano.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "generador/evaluacion/estrategia.hpp"

namespace generador {

namespace {

// float() of a configuration value: numbers, booleans and number texts.
double a_float(const Json& v) {
  if (v.is_string()) return comun::py_float(v.get_ref<const std::string&>());
  if (v.is_number() || v.is_boolean()) return comun::a_double(v);
  throw comun::TypeError(std::string("float() argument must be a string or a real number, not '") +
                         (v.is_null() ? "NoneType" : v.type_name()) + "'");
}

}  // namespace

Tamano Tamano::leer(const Json& d) {
  Tamano t;
  if (!d.is_object()) return t;
  if (auto it = d.find("tamano"); it != d.end()) t.modo = *it;
  if (auto it = d.find("riesgo_pct"); it != d.end()) t.riesgo_pct = *it;
  return t;
}

Json Tamano::json() const { return Json::object({{"tamano", modo}, {"riesgo_pct", riesgo_pct}}); }

double Tamano::fraccion_riesgo() const {
  const double pct = a_float(riesgo_pct);
  // A risk share that is zero, negative or not finite would size every trade
  // to nothing, invert it or poison every result.
  if (!std::isfinite(pct) || !(pct > 0))
    throw comun::ValueError("riesgo_pct debe ser un número finito mayor que 0, no " + comun::py_repr(pct));
  return pct / 100.0;
}

Tamano Tamano::de_estrategia(const Json& c) {
  Tamano t;
  auto tam = c.is_object() ? c.find("tamano") : c.end();
  t.riesgo = tam != c.end() && *tam == "riesgo";
  if (!t.riesgo) return t;
  t.modo = *tam;
  t.stop = comun::a_double(comun::campo(c, "stop"));
  t.parte = comun::a_double(comun::campo(c, "riesgo"));
  t.tope = apalancamiento(c.value("clase", Json()), c.value("sim", Json()));
  return t;
}

double Tamano::distancia(const motor::Datos& D, std::int64_t i, double stop) {
  if (i < 0 || i >= D.n) throw comun::IndexError("bar " + std::to_string(i) + " outside the data");
  return stop * D.atr[i] / D.o[std::min(i + 1, D.n - 1)];
}

double Tamano::fraccion(const motor::Datos& D, std::int64_t i) const {
  if (!riesgo) return 1.0;
  const double d = distancia(D, i, stop);
  if (!(d > 0)) return 0.0;
  const double f = parte / d;
  return tope < f ? tope : f;
}

}  // namespace generador
