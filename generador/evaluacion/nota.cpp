// The score of a stretch's measures under each ranking.

#include "generador/evaluacion/nota.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "generador/genoma/configuracion.hpp"
#include "generador/evaluacion/medidas.hpp"
#include "generador/evaluacion/curva.hpp"
#include "generador/evaluacion/filtros_usuario.hpp"
#include "generador/genoma/valores.hpp"

namespace generador {

namespace {

using comun::campo;
using valores::flotante;

// m[k] as a float when it is there and not null, else 0.0.
double leer_o_cero(const Json& m, std::string_view k) {
  auto it = m.find(k);
  if (it == m.end() || it->is_null()) return 0.0;
  return flotante(*it);
}

// min(x, tope) as Python takes it: x unless the cap is smaller (NaN stays).
double tope(double x, double t) { return t < x ? t : x; }

const double* escala(std::string_view k) {
  for (const Peso& e : ESCALAS)
    if (e.clave == k) return &e.valor;
  return nullptr;
}

bool es_ranking(std::string_view r) {
  return std::any_of(RANKINGS.begin(), RANKINGS.end(), [&](const Etiqueta& e) { return e.clave == r; });
}

// The weighted mean of the scaled measures, each clamped to [-3, 3]; `base`
// when no weight applies. The drawdown and the ulcer value always count as
// losses, whatever the sign they are stored with.
double personal(const Json& m, const Json& cfg, double base) {
  double suma = 0.0, pesos = 0.0;
  auto sumar = [&](std::string_view k, double w) {
    const double* s = escala(k);
    if (!s || w == 0) return;
    double x = leer_o_cero(m, k) / *s;
    if (k == "caida" || k == "ulcer") x = -std::fabs(x);
    x = std::clamp(x, -3.0, 3.0);
    suma += w * x;
    pesos += std::fabs(w);
  };
  auto it = cfg.find("pesos");
  if (it != cfg.end() && it->is_object() && !it->empty()) {
    // A key without a scale is skipped before its weight is read.
    for (const auto& [k, w] : it->items())
      if (escala(k)) sumar(k, flotante(w));
  } else {
    for (const Peso& p : PESOS_INICIALES) sumar(p.clave, p.valor);
  }
  if (pesos == 0) return base;
  return suma / pesos;
}

}  // namespace

double nota(const Json& m, const Json& cfg) {
  const double ops = valores::numero(campo(m, "ops"), "<");
  const double min_ops = valores::numero(campo(cfg, "min_ops"), "<");
  if (ops < min_ops) return -9.0 + ops / std::max(min_ops, 1.0);

  const double a = flotante(campo(m, "anual"));
  const double d = flotante(campo(m, "caida"));
  const double p = flotante(campo(m, "pf"));
  // A drawdown under 5 % counts as 5 %; a profit factor under 1.5 scales the ratio down.
  const double dd = std::fabs(d) > 5.0 ? std::fabs(d) : 5.0;
  const double f = p / 1.5 < 1.0 ? p / 1.5 : 1.0;
  const double base = a / dd * f;

  auto it = cfg.find("ranking");
  if (it == cfg.end() || !it->is_string()) return base;
  const std::string& r = it->get_ref<const std::string&>();
  if (r == "nota" || !es_ranking(r)) return base;

  if (r == "pf") {
    const double x = leer_o_cero(m, "pf");
    if (a > 0) return tope(x, 10.0);
    return tope(x, 1.0) - 1.0;
  }
  if (r == "fondeo") return tope(base, 3.0) / 10 + leer_o_cero(m, "fondeo") * 10;
  if (r == "personal") return personal(m, cfg, base);
  return leer_o_cero(m, r);
}

}  // namespace generador
