// Parameter permutation.
#include "robustez/spp.hpp"

#include "generador/generador.hpp"
#include "robustez/estadistica.hpp"
#include "robustez/paralelo.hpp"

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
  const Resumen s = resumir(anuales);
  const Json original = presentes(m0) ? m0.at("anual") : Json();
  const double base = presentes(m0) ? comun::a_double(original) : 0.0;
  Json r = Json::object();
  r["ok"] = s.ganadoras >= 0.8 && s.mediana >= 0.5 * base && s.p5 > 0;
  r["variantes"] = anuales.size();
  r["ganadoras"] = comun::py_round(s.ganadoras, 3);
  r["mediana"] = comun::py_round(s.mediana, 2);
  r["p5"] = comun::py_round(s.p5, 2);
  r["original"] = original;
  return r;
}

namespace {

// The annual returns of the evaluations that count: measures and at least OPS_SPP trades.
std::vector<double> contadas(const std::vector<Evaluacion>& es) {
  std::vector<double> anuales;
  for (const Evaluacion& e : es)
    if (presentes(e.m) && comun::py_int(e.m.at("ops")) >= OPS_SPP) anuales.push_back(comun::a_double(e.m.at("anual")));
  return anuales;
}

}  // namespace

Json spp(const Ganchos& g, const Json& x, std::int64_t ta, std::int64_t tr, int n) {
  std::vector<Evaluacion> es;
  for (const Json& y : variantes_spp(g, x, n)) es.push_back(g.evaluar(y, ta, tr));
  return juicio_spp(contadas(es), g.evaluar(x, ta, tr).m);
}

Json spp(motor::Lab& lab, const Json& cfg, const Json& x, const std::vector<motor::Clave>& mb, std::int64_t ta,
         std::int64_t tr, int n) {
  // Every variant is made before any is measured, so the measuring order
  // draws nothing and the variants and the unchanged genome can run at once.
  std::vector<Json> xs = variantes_spp(Ganchos::reales(lab, cfg, mb), x, n);
  xs.push_back(x);
  std::vector<Evaluacion> es = evaluar_todos(lab, cfg, mb, xs, ta, tr);
  const Json m0 = std::move(es.back().m);
  es.pop_back();
  return juicio_spp(contadas(es), m0);
}

}  // namespace robustez
