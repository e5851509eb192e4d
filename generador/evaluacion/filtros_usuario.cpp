// The user's minimum requirements on a stretch's measures, and how far
// measures that miss them are from meeting them.

#include "generador/evaluacion/filtros_usuario.hpp"

#include <algorithm>
#include <cmath>

#include "generador/evaluacion/medidas.hpp"
#include "generador/evaluacion/curva.hpp"
#include "generador/evaluacion/nota.hpp"
#include "generador/genoma/valores.hpp"

namespace generador {

namespace {

using comun::campo;

double num(const Json& v) { return valores::numero(v, "comparison"); }

// An optional minimum: unset when absent or null; when set, the measure must
// be there, not null, and not below it (a NaN measure is not below anything).
bool cumple_opcional(const Json& m, const Json& cfg, const char* requisito, const char* medida) {
  auto r = cfg.find(requisito);
  if (r == cfg.end() || r->is_null()) return true;
  const double minimo = valores::flotante(*r);
  auto v = m.find(medida);
  if (v == m.end() || v->is_null()) return false;
  return !(num(*v) < minimo);
}

}  // namespace

bool pasa_filtros(const Json& m, const Json& cfg) {
  if (!(num(campo(m, "ops")) >= num(campo(cfg, "min_ops")))) return false;
  if (!(num(campo(m, "anual")) >= num(campo(cfg, "min_anual")))) return false;
  if (!(num(campo(m, "pf")) >= num(campo(cfg, "min_pf")))) return false;
  if (!(num(campo(m, "caida")) > num(campo(cfg, "max_caida")))) return false;
  return cumple_opcional(m, cfg, "min_sqn", "sqn") && cumple_opcional(m, cfg, "min_ret_dd", "ret_dd") &&
         cumple_opcional(m, cfg, "min_estabilidad", "estabilidad");
}

std::pair<double, std::vector<Falta>> falta_para_filtros(const Json& m, const Json& cfg) {
  std::pair<double, std::vector<Falta>> r{0.0, {}};
  auto anotar = [&](const char* texto, const Json& valor, const Json& requisito, double distancia) {
    r.first += distancia;
    r.second.push_back(Falta{texto, valor, requisito});
  };
  const Json &anual = campo(m, "anual"), &min_anual = campo(cfg, "min_anual");
  const Json &pf = campo(m, "pf"), &min_pf = campo(cfg, "min_pf");
  const Json &caida = campo(m, "caida"), &max_caida = campo(cfg, "max_caida");
  const Json &ops = campo(m, "ops"), &min_ops = campo(cfg, "min_ops");
  // Each shortfall is relative to the size of its requirement, with a floor on the divisor.
  if (num(anual) < num(min_anual))
    anotar("rentabilidad anual", anual, min_anual,
           (num(min_anual) - num(anual)) / std::max(std::fabs(num(min_anual)), 1.0));
  if (num(pf) < num(min_pf))
    anotar("factor de beneficio", pf, min_pf, (num(min_pf) - num(pf)) / std::max(num(min_pf), 0.1));
  if (num(caida) <= num(max_caida))
    anotar("caída máxima", caida, max_caida,
           (num(max_caida) - num(caida)) / std::max(std::fabs(num(max_caida)), 1.0));
  if (num(ops) < num(min_ops))
    anotar("operaciones", ops, min_ops, (num(min_ops) - num(ops)) / std::max(num(min_ops), 1.0));
  return r;
}

}  // namespace generador
