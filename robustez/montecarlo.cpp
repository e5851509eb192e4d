// Trade Monte Carlo.
//
// Each experiment of a batch is worked row by row, in the order its k × N
// matrix of draws would be filled, so memory stays O(N + n). A random order
// comes from a Fisher-Yates shuffle (N - 1 bounded integers) rather than from
// sorting N uniforms: both give every permutation with equal probability.
#include "robustez/montecarlo.hpp"

#include <algorithm>
#include <cmath>

namespace robustez {

namespace {

// Running largest drawdown from a capital of 1, the first peak.
struct Caida {
  double capital = 1, pico = 1, peor = 1;  // peor: lowest capital / peak
  void sumar(double r) {
    capital *= 1 + r;
    pico = std::max(pico, capital);
    peor = std::min(peor, capital / pico);
  }
  double valor() const { return (peor - 1) * 100; }
};

double log_factor(double r) { return std::log(1 + std::max(r, -0.99)); }

}  // namespace

double _caida(std::span<const double> r) {
  if (r.empty()) throw comun::ValueError("no hay operaciones para medir la caída");
  Caida c;
  for (double x : r) c.sumar(x);
  return c.valor();
}

MuestrasMc muestras_mc(const std::vector<double>& r, double anos, std::int64_t n, double coste, Rng& g) {
  const std::size_t N = r.size();
  const auto N64 = static_cast<std::int64_t>(N);
  std::vector<double> lr(N);
  std::transform(r.begin(), r.end(), lr.begin(), log_factor);
  const double A = 1 / std::max(anos, 1e-9);
  auto anual = [A](double suma) { return (std::exp(suma * A) - 1) * 100; };

  MuestrasMc m;
  for (auto* v : {&m.caidas, &m.saltando, &m.desliz, &m.remuestreo_anual, &m.remuestreo_caida})
    v->reserve(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
  std::vector<double> fila(N);
  for (std::int64_t i = 0; i < n; i += LOTE_MC) {
    const std::int64_t k = std::min(LOTE_MC, n - i);
    for (std::int64_t f = 0; f < k; ++f) {  // shuffled order
      std::copy(r.begin(), r.end(), fila.begin());
      barajar(fila, g);
      m.caidas.push_back(_caida(fila));
    }
    for (std::int64_t f = 0; f < k; ++f) {  // each trade skipped when its draw is 0.1 or less
      double s = 0;
      for (std::size_t j = 0; j < N; ++j)
        if (g.random() > 0.1) s += lr[j];
      m.saltando.push_back(anual(s));
    }
    for (std::int64_t f = 0; f < k; ++f) {  // extra slippage
      double s = 0;
      for (std::size_t j = 0; j < N; ++j) s += log_factor(r[j] - g.uniform(0, 2 * coste));
      m.desliz.push_back(anual(s));
    }
    for (std::int64_t f = 0; f < k; ++f) {  // resampled with replacement
      double s = 0;
      Caida c;
      for (std::size_t j = 0; j < N; ++j) {
        const auto e = static_cast<std::size_t>(g.integers(0, N64));
        s += lr[e];
        c.sumar(r[e]);
      }
      m.remuestreo_anual.push_back(anual(s));
      m.remuestreo_caida.push_back(c.valor());
    }
  }
  return m;
}

PercentilesMc percentiles_mc(const MuestrasMc& m) {
  return {comun::percentil(m.caidas, 5), comun::percentil(m.saltando, 5), comun::percentil(m.desliz, 5),
          comun::percentil(m.remuestreo_anual, 5), comun::percentil(m.remuestreo_caida, 5)};
}

double referencia_mc(const std::vector<double>& r, double anos, std::optional<double> base) {
  if (base && *base != 0) return *base;
  double capital = 1;
  for (double x : r) capital *= 1 + x;
  return (std::pow(capital, 1 / std::max(anos, 1e-9)) - 1) * 100;
}

bool aprueba_mc(const PercentilesMc& p, double caida_real, double ref) {
  const double liston = 0.5 * ref;
  return p.caida_95 > std::max(2.5 * caida_real, -40.0) && p.saltando_p5 >= liston && p.desliz_p5 >= liston &&
         p.remuestreo_anual_p5 > 0 && p.remuestreo_caida_95 > -40;
}

Json montecarlo_operaciones(const std::vector<motor::Operacion>& ops, double anos, std::int64_t n, double coste,
                            std::optional<double> base, Rng& g) {
  if (ops.size() < MIN_OPS_MC) return {{"ok", false}, {"motivo", "pocas operaciones"}};
  std::vector<double> r(ops.size());
  std::transform(ops.begin(), ops.end(), r.begin(), [](const motor::Operacion& o) { return o.neto; });
  const double caida_real = _caida(r);
  const PercentilesMc p = percentiles_mc(muestras_mc(r, anos, n, coste, g));
  auto r2 = [](double x) { return comun::py_round(x, 2); };
  return {{"ok", aprueba_mc(p, caida_real, referencia_mc(r, anos, base))},
          {"caida_real", r2(caida_real)},
          {"caida_95", r2(p.caida_95)},
          {"remuestreo_anual_p5", r2(p.remuestreo_anual_p5)},
          {"remuestreo_caida_95", r2(p.remuestreo_caida_95)},
          {"anual_saltando_10pct_p5", r2(p.saltando_p5)},
          {"anual_desliz_p5", r2(p.desliz_p5)},
          {"repeticiones", n}};
}

}  // namespace robustez
