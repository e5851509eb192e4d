// Evaluation, score and parameter mutation.
#include "robustez/evaluacion.hpp"

#include "generador/generador.hpp"

namespace robustez {

Evaluacion evaluar(motor::Lab& lab, const Json& cfg, const Json& x, const std::vector<motor::Clave>& mb,
                   std::int64_t a, std::int64_t z) {
  try {
    auto [m, ops] = generador::medir_tramo(lab, generador::dic(cfg, x), mb, a, z);
    return {std::move(m), std::move(ops)};
  } catch (const std::exception&) {
    // A genome the engine cannot run counts as one without measures.
    return {};
  }
}

Evaluador evaluador(motor::Lab& lab, const Json& cfg, const std::vector<motor::Clave>& mb) {
  return [&lab, cfg, mb](const Json& x, std::int64_t a, std::int64_t z) { return evaluar(lab, cfg, x, mb, a, z); };
}

double nota(const Json& m, std::int64_t min_ops) {
  if (m.is_null() || (m.is_object() && m.empty())) return -99.0;
  return generador::nota(m, Json{{"min_ops", min_ops}});
}

std::optional<Json> mutar(const Json& x, std::optional<int> n_cambios, Rng& g) {
  const std::vector<generador::Parametro> ps = generador::_parametros(x);
  if (ps.empty()) return std::nullopt;
  const std::int64_t n = n_cambios && *n_cambios != 0 ? *n_cambios : g.integers(1, 3);
  std::optional<Json> y;  // none while every pass has been refused
  for (std::int64_t k = 0; k < n; ++k) {
    const auto i = static_cast<std::size_t>(g.integers(0, static_cast<std::int64_t>(ps.size())));
    const double f = FACTORES_MUTACION[g.choice(FACTORES_MUTACION.size())];
    if (auto z = generador::_mover(y ? *y : x, ps[i].donde, f)) y = std::move(z);
  }
  return y;
}

}  // namespace robustez
