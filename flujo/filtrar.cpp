// Step 2 of a round: the new strategies whose blind-stretch measures meet the
// flow's thresholds, best score first, at most "top" of them.
#include <algorithm>
#include <optional>

#include "flujo/interno.hpp"

namespace flujo {

namespace {

using interno::valor;

// The flow's thresholds, read once. A value that is not a number is an error
// that reaches the round loop.
struct Umbrales {
  double min_ops, min_anual, min_pf, max_caida;
  std::optional<double> min_sqn, min_estabilidad;
  std::int64_t top;

  static Umbrales leer(const Json& filtro) {
    auto opcional = [&](const char* k) -> std::optional<double> {
      const Json& v = valor(filtro, k);
      if (v.is_null()) return std::nullopt;
      return comun::a_double(v);
    };
    Umbrales u;
    u.min_ops = comun::a_double(valor(filtro, "min_ops"));
    // The blind stretch must gain at least 0.01 % a year whatever the flow says.
    u.min_anual = std::max(interno::como_float(valor(filtro, "min_anual")), 0.01);
    u.min_pf = comun::a_double(valor(filtro, "min_pf"));
    u.max_caida = comun::a_double(valor(filtro, "max_caida"));
    u.min_sqn = opcional("min_sqn");
    u.min_estabilidad = opcional("min_estabilidad");
    u.top = comun::py_int(interno::o(valor(filtro, "top"), 10));
    return u;
  }
};

// A measure of the blind stretch, or `defecto` when the key is missing.
double medida(const Json& c, const char* k, double defecto) {
  auto it = c.find(k);
  return it == c.end() ? defecto : comun::a_double(*it);
}

// An optional threshold: a missing or null measure fails it.
bool cumple_opcional(const Json& c, const char* k, const std::optional<double>& minimo) {
  if (!minimo) return true;
  const Json& v = valor(c, k);
  return !v.is_null() && comun::a_double(v) >= *minimo;
}

bool pasa(const Json& registro, const Umbrales& u) {
  const Json c = interno::o(valor(registro, "ciegas"), Json::object());
  if (!c.is_object()) throw comun::TypeError("las medidas «ciegas» de " + comun::py_str(valor(registro, "id")) +
                                             " no son un mapa");
  if (medida(c, "ops", 0) < u.min_ops) return false;
  if (medida(c, "anual", -100) < u.min_anual) return false;
  if (medida(c, "pf", 0) < u.min_pf) return false;
  if (medida(c, "caida", -100) <= u.max_caida) return false;
  return cumple_opcional(c, "sqn", u.min_sqn) && cumple_opcional(c, "estabilidad", u.min_estabilidad);
}

}  // namespace

std::vector<std::string> filtrar(const std::string& nombre, const Json& f, Json& e,
                                 const std::vector<std::string>& ids) {
  comprobar_nombre(nombre);
  const Umbrales u = Umbrales::leer(valor(f, "filtro"));
  const Conocidas conocidas = todas();
  struct Candidata {
    std::string id;
    double nota;
  };
  std::vector<Candidata> candidatas;
  for (const std::string& id : ids) {
    auto it = conocidas.find(id);
    if (it == conocidas.end() || !comun::py_truthy(it->second)) continue;
    if (!pasa(it->second, u)) continue;
    candidatas.push_back({id, medida(it->second, "nota", 0)});
  }
  std::stable_sort(candidatas.begin(), candidatas.end(),
                   [](const Candidata& a, const Candidata& b) { return a.nota > b.nota; });
  // As a slice [:top]: a negative "top" leaves out that many from the end.
  const auto n = static_cast<std::int64_t>(candidatas.size());
  const std::int64_t k = u.top >= 0 ? std::min(u.top, n) : std::max<std::int64_t>(0, n + u.top);
  candidatas.resize(static_cast<std::size_t>(k));

  std::vector<std::string> pasan;
  std::string lista;
  for (const Candidata& c : candidatas) {
    lista += (pasan.empty() ? "" : ", ") + c.id;
    pasan.push_back(c.id);
  }
  std::string linea = "Filtro a ciegas: pasan " + std::to_string(pasan.size()) + " de " + std::to_string(ids.size());
  if (!pasan.empty()) linea += " (" + lista + ")";
  apuntar(nombre, e, linea);
  return pasan;
}

}  // namespace flujo
