// The flat strategy map of the lab, built from a configuration and a genome,
// and the leverage caps of the markets.

#include "generador/evaluacion/estrategia.hpp"

#include <cmath>
#include <string>

#include "generador/evaluacion/dias_ny.hpp"
#include "generador/evaluacion/ejecucion.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "generador/genoma/valores.hpp"

namespace generador {

using valores::campo;

namespace {

// float() of a configuration value: numbers, booleans and number texts.
double a_float(const Json& v) {
  if (v.is_string()) return comun::py_float(v.get_ref<const std::string&>());
  if (v.is_number() || v.is_boolean()) return comun::a_double(v);
  throw comun::TypeError(std::string("float() argument must be a string or a real number, not '") +
                         (v.is_null() ? "NoneType" : v.type_name()) + "'");
}

}  // namespace

Json dic(const Json& cfg, const Json& x) {
  // Everything is read before anything is built, so a failure builds nothing.
  const Json& clase = campo(cfg, "clase");
  const Json& sim = campo(cfg, "sim");
  const Json& tf = campo(cfg, "tf");
  const Json& lado = campo(cfg, "lado");
  const Json& fam = campo(x, "fam");
  const Json& salida = campo(x, "salida");
  const Json& stop = campo(x, "stop");
  const Json& tp = campo(x, "tp");
  const Json& barras = campo(x, "barras");
  auto riesgo_pct = cfg.find("riesgo_pct");
  const double pct = riesgo_pct == cfg.end() ? 1.0 : a_float(*riesgo_pct);
  // A risk share that is zero, negative or not finite would size every trade
  // to nothing, invert it or poison every result.
  if (!std::isfinite(pct) || !(pct > 0))
    throw comun::ValueError("riesgo_pct debe ser un número finito mayor que 0, no " + comun::py_repr(pct));

  Json c = Json::object();
  c["clase"] = clase;
  c["sim"] = sim;
  c["tf"] = tf;
  c["lado"] = lado;
  c["fam"] = fam;
  c["p"] = Json::array();
  c["salida"] = salida;
  c["stop"] = stop;
  c["tp"] = tp;
  c["barras"] = barras;
  c["filtro"] = 0;
  auto be = x.find("be");
  c["be"] = be != x.end() ? *be : Json(0);
  auto sesion = x.find("sesion");
  c["sesion"] = sesion != x.end() ? *sesion : Json(false);
  c["gen"] = x;
  auto tamano = cfg.find("tamano");
  c["tamano"] = tamano != cfg.end() ? *tamano : Json("capital");
  c["riesgo"] = pct / 100.0;
  if (auto cartera = cfg.find("cartera"); cartera != cfg.end() && comun::py_truthy(*cartera))
    c["cartera"] = *cartera;
  return c;
}

double apalancamiento(const Json& clase, const Json& sim) {
  std::string s = sim.is_string() ? sim.get<std::string>() : comun::py_str(sim);
  for (std::size_t p = 0; (p = s.find("Y-", p)) != std::string::npos;) s.erase(p, 2);
  if (const int* v = APALANCAMIENTO_SIMBOLO.buscar(s)) return *v;
  if (clase.is_string())
    if (const int* v = APALANCAMIENTO.buscar(clase.get_ref<const std::string&>())) return *v;
  return 1.0;
}

}  // namespace generador
