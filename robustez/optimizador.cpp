// The optimiser.
#include "robustez/optimizador.hpp"

#include <algorithm>
#include <unordered_map>

#include "generador/generador.hpp"

namespace robustez {

Ganchos Ganchos::reales(motor::Lab& lab, const Json& cfg, const std::vector<motor::Clave>& mb) {
  return {evaluador(lab, cfg, mb), {}, {}};
}

std::optional<Json> Ganchos::mutado(const Json& x, std::optional<int> n_cambios) const {
  return mutar ? mutar(x, n_cambios) : robustez::mutar(x, n_cambios);
}

namespace {

struct Registro {
  double nota;
  Json m;
  Json x;  // the genome evaluated first under its key
};

// Evaluations by duplicate key: a genome already seen costs no backtest.
class Memo {
 public:
  Memo(const Ganchos& g, std::int64_t a, std::int64_t z, std::int64_t min_ops)
      : g_(g), a_(a), z_(z), min_ops_(min_ops) {}

  const Registro& operator()(const Json& x) {
    std::string k = g_.clave ? g_.clave(x) : generador::clave(x);
    auto it = vistos_.find(k);
    if (it == vistos_.end()) {
      Evaluacion e = g_.evaluar(x, a_, z_);
      const double n = nota(e.m, min_ops_);
      // References into an unordered_map stay valid as it grows.
      it = vistos_.emplace(std::move(k), Registro{n, std::move(e.m), x}).first;
    }
    return it->second;
  }
  int evaluadas() const { return static_cast<int>(vistos_.size()); }

 private:
  const Ganchos& g_;
  std::int64_t a_, z_, min_ops_;
  std::unordered_map<std::string, Registro> vistos_;
};

const Registro* rejilla(Memo& ev, const Registro* mejor, int presupuesto) {
  for (const generador::Parametro& p : generador::_parametros(mejor->x)) {
    for (double f : FACTORES_REJILLA) {
      if (ev.evaluadas() >= presupuesto) return mejor;
      std::optional<Json> y = generador::_mover(mejor->x, p.donde, f);
      if (!y) continue;
      const Registro& r = ev(*y);
      if (r.nota > mejor->nota) mejor = &r;
    }
  }
  return mejor;
}

constexpr std::size_t POBLACION = 6;

const Registro* genetico(Memo& ev, const Ganchos& g, const Registro* mejor, int presupuesto) {
  std::vector<const Registro*> poblacion{mejor};
  // A genome whose mutations keep landing on known genomes would never reach
  // the budget: give up after this many turns in a row without a new one.
  const long limite = std::max(200L, 20L * presupuesto);
  long sin_nuevas = 0;
  Rng& azar = rng();
  while (ev.evaluadas() < presupuesto) {
    const Json* padre = &mejor->x;
    if (azar.random() < 0.5)
      padre = &poblacion[static_cast<std::size_t>(azar.integers(0, static_cast<std::int64_t>(poblacion.size())))]->x;
    std::optional<Json> y = g.mutado(*padre);
    if (!y) break;
    const int antes = ev.evaluadas();
    const Registro& r = ev(*y);
    if (r.nota > mejor->nota) mejor = &r;
    poblacion.push_back(&r);
    std::stable_sort(poblacion.begin(), poblacion.end(),
                     [](const Registro* p, const Registro* q) { return p->nota > q->nota; });
    if (poblacion.size() > POBLACION) poblacion.resize(POBLACION);
    sin_nuevas = ev.evaluadas() > antes ? 0 : sin_nuevas + 1;
    if (sin_nuevas >= limite) break;
  }
  return mejor;
}

}  // namespace

Optimizado optimizar(const Ganchos& g, const Json& x, std::int64_t a, std::int64_t z, int presupuesto,
                     std::string_view modo, std::int64_t min_ops) {
  Memo ev(g, a, z, min_ops);
  const Registro* mejor = &ev(x);
  mejor = modo == "rejilla" ? rejilla(ev, mejor, presupuesto) : genetico(ev, g, mejor, presupuesto);
  return {mejor->x, mejor->m, mejor->nota, ev.evaluadas()};
}

Optimizado optimizar(motor::Lab& lab, const Json& cfg, const Json& x, const std::vector<motor::Clave>& mb,
                     std::int64_t a, std::int64_t z, int presupuesto, std::string_view modo, std::int64_t min_ops) {
  return optimizar(Ganchos::reales(lab, cfg, mb), x, a, z, presupuesto, modo, min_ops);
}

}  // namespace robustez
