// Parameter permutation.
#include "robustez/spp.hpp"

#include "generador/generador.hpp"
#include "robustez/estadistica.hpp"

namespace robustez {

namespace {

bool presentes(const Json& m) { return m.is_object() && !m.empty(); }

}  // namespace

std::vector<Json> variantes_spp(const Ganchos& g, const Json& x, int n) {
  std::vector<Json> v;
  for (const generador::Parametro& p : generador::_parametros(x))
    for (double f : FACTORES_SPP)
      if (std::optional<Json> y = generador::_mover(x, p.donde, f)) v.push_back(std::move(*y));
  while (static_cast<int>(v.size()) < n) {
    const auto cambios = static_cast<int>(rng().integers(2, 4));
    std::optional<Json> y = g.mutado(x, cambios);
    if (!y) break;
    v.push_back(std::move(*y));
  }
  if (n >= 0 && v.size() > static_cast<std::size_t>(n)) v.resize(static_cast<std::size_t>(n));
  return v;
}

Json juicio_spp(const std::vector<double>& anuales, const Json& m0) {
  const std::vector<double> a = anuales.empty() ? std::vector<double>{0.0} : anuales;
  const double gan = proporcion(a, [](double v) { return v > 0; });
  const double med = mediana(a);
  const double p5 = comun::percentil(a, 5);
  const Json original = presentes(m0) ? m0.at("anual") : Json();
  const double base = presentes(m0) ? comun::a_double(original) : 0.0;
  Json r = Json::object();
  r["ok"] = gan >= 0.8 && med >= 0.5 * base && p5 > 0;
  r["variantes"] = anuales.size();
  r["ganadoras"] = comun::py_round(gan, 3);
  r["mediana"] = comun::py_round(med, 2);
  r["p5"] = comun::py_round(p5, 2);
  r["original"] = original;
  return r;
}

Json spp(const Ganchos& g, const Json& x, std::int64_t ta, std::int64_t tr, int n) {
  std::vector<double> anuales;
  for (const Json& y : variantes_spp(g, x, n)) {
    const Evaluacion e = g.evaluar(y, ta, tr);
    if (presentes(e.m) && comun::py_int(e.m.at("ops")) >= OPS_SPP) anuales.push_back(comun::a_double(e.m.at("anual")));
  }
  return juicio_spp(anuales, g.evaluar(x, ta, tr).m);
}

Json spp(motor::Lab& lab, const Json& cfg, const Json& x, const std::vector<motor::Clave>& mb, std::int64_t ta,
         std::int64_t tr, int n) {
  return spp(Ganchos::reales(lab, cfg, mb), x, ta, tr, n);
}

}  // namespace robustez
