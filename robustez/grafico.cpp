// Monte Carlo chart data.
//
// As in the trade Monte Carlo, each batch's k × N matrices of draws are worked
// row by row in their fill order, and a random order comes from barajar()'s
// shuffle rather than from sorting uniforms (the same distribution).
#include "robustez/grafico.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "generador/generador.hpp"
#include "motor/motor.hpp"
#include "robustez/azar.hpp"
#include "robustez/carga.hpp"
#include "robustez/montecarlo.hpp"

namespace robustez {

namespace {

// Running products of (1 + v), from the first trade on.
void acumular(std::span<const double> v, std::vector<double>& e) {
  double c = 1;
  for (std::size_t j = 0; j < v.size(); ++j) e[j] = c *= 1 + v[j];
}

// The gain in percent of the running products `e` at each sample point (x = 0
// is the starting capital).
std::vector<double> curva(const std::vector<double>& e, const std::vector<std::int64_t>& x) {
  std::vector<double> c(x.size());
  for (std::size_t p = 0; p < x.size(); ++p)
    c[p] = ((x[p] == 0 ? 1.0 : e[static_cast<std::size_t>(x[p] - 1)]) - 1) * 100;
  return c;
}

// Largest drawdown in percent of the running products `e`, the running peak
// starting at the first of them: the starting capital is no peak here.
double caida_grafico(const std::vector<double>& e) {
  double pico = e.front(), peor = 1;
  for (double v : e) {
    pico = std::max(pico, v);
    peor = std::min(peor, v / pico);
  }
  return (peor - 1) * 100;
}

Json redondos(const std::vector<double>& v) {
  Json a = Json::array();
  for (double x : v) a.push_back(comun::py_round(x, 2));
  return a;
}

// The draws of the chart: every curve at the sample points (one column per
// point), the annual returns of the resampled sequences and the drawdowns of
// the shuffled orders, `n` each.
struct Muestras {
  std::vector<std::vector<double>> columnas;
  std::vector<std::vector<double>> primeras;  // the first `lineas` curves
  std::vector<double> anuales, caidas;
};

Muestras simular(const std::vector<double>& r, const std::vector<std::int64_t>& x, double A, std::int64_t n,
                 std::int64_t lineas) {
  const std::size_t N = r.size();
  Rng g(SEMILLA_GRAFICO);
  Muestras m;
  m.columnas.assign(x.size(), {});
  for (auto& c : m.columnas) c.reserve(static_cast<std::size_t>(n));
  std::vector<double> fila(N), e(N);
  for (std::int64_t i = 0; i < n; i += LOTE_MC) {
    const std::int64_t k = std::min(LOTE_MC, n - i);
    for (std::int64_t f = 0; f < k; ++f) {  // resampled with replacement
      for (double& v : fila) v = r[static_cast<std::size_t>(g.integers(0, static_cast<std::int64_t>(N)))];
      acumular(fila, e);
      std::vector<double> c = curva(e, x);
      for (std::size_t p = 0; p < c.size(); ++p) m.columnas[p].push_back(c[p]);
      if (static_cast<std::int64_t>(m.primeras.size()) < lineas) m.primeras.push_back(std::move(c));
      m.anuales.push_back((std::pow(e.back(), A) - 1) * 100);
    }
    for (std::int64_t f = 0; f < k; ++f) {  // shuffled order
      std::copy(r.begin(), r.end(), fila.begin());
      barajar(fila, g);
      acumular(fila, e);
      m.caidas.push_back(caida_grafico(e));
    }
  }
  return m;
}

// The band of the curves: each percentile at each sample point.
Json banda(std::vector<std::vector<double>>& columnas) {
  Json b = Json::object();
  for (const char* q : {"5", "50", "95"}) b[q] = Json::array();
  for (std::vector<double>& c : columnas) {
    std::sort(c.begin(), c.end());  // sorted once, so each percentile's own sort is cheap
    for (const auto& [q, p] : {std::pair{"5", 5.0}, {"50", 50.0}, {"95", 95.0}})
      b[q].push_back(comun::py_round(comun::percentil(c, p), 2));
  }
  return b;
}

}  // namespace

std::vector<std::int64_t> puntos_muestra(std::int64_t N, std::int64_t puntos) {
  const std::int64_t m = std::min(N + 1, puntos);
  std::vector<std::int64_t> x;
  if (m <= 0) return x;
  if (m == 1) return {0};
  const double paso = static_cast<double>(N) / static_cast<double>(m - 1);
  for (std::int64_t j = 0; j < m; ++j) {
    const std::int64_t v = j == m - 1 ? N : static_cast<std::int64_t>(static_cast<double>(j) * paso);
    if (x.empty() || x.back() != v) x.push_back(v);
  }
  return x;
}

double pierde(const std::vector<double>& anuales) {
  if (anuales.empty()) return 0.0;
  const auto k = std::count_if(anuales.begin(), anuales.end(), [](double v) { return v <= 0; });
  return comun::py_round(100.0 * static_cast<double>(k) / static_cast<double>(anuales.size()), 1);
}

Json histograma_json(const Histograma& h) { return {{"cuentas", h.cuentas}, {"bordes", redondos(h.bordes)}}; }

Json datos_montecarlo(const std::string& ident, const std::vector<double>& r0, std::int64_t ta, std::int64_t tr,
                      std::int64_t n, std::int64_t lineas, std::int64_t puntos) {
  if (r0.size() < MIN_OPS_MC) return {{"ok", false}, {"texto", "Pocas operaciones para un Montecarlo."}};
  std::vector<double> r(r0.size());
  std::transform(r0.begin(), r0.end(), r.begin(), [](double v) { return std::max(v, -0.99); });
  const auto N = static_cast<std::int64_t>(r.size());
  const double A = 1 / std::max(static_cast<double>(tr - ta) / motor::ANO, 1e-9);
  const std::vector<std::int64_t> x = puntos_muestra(N, puntos);
  Muestras m = simular(r, x, A, n, lineas);

  std::vector<double> eq(r.size());
  acumular(r, eq);
  Json lin = Json::array();
  for (const auto& c : m.primeras) lin.push_back(redondos(c));
  auto r2 = [](double v) { return comun::py_round(v, 2); };
  Json d = {{"ok", true}, {"id", ident}, {"operaciones", N}, {"simulaciones", n}, {"x", x}};
  d["real"] = redondos(curva(eq, x));
  d["lineas"] = std::move(lin);
  d["banda"] = banda(m.columnas);
  d["caidas"] = histograma_json(histograma(m.caidas));
  d["caida_real"] = r2(caida_grafico(eq));
  d["caida_p5"] = r2(comun::percentil(m.caidas, 5));
  d["anuales"] = histograma_json(histograma(m.anuales));
  d["anual_real"] = r2((std::pow(eq.back(), A) - 1) * 100);
  d["anual_p5"] = r2(comun::percentil(m.anuales, 5));
  d["anual_p50"] = r2(comun::percentil(m.anuales, 50));
  d["pierde"] = pierde(m.anuales);
  d["desde"] = motor::fecha_utc(ta);
  d["hasta"] = motor::fecha_utc(tr);
  return d;
}

Json montecarlo_visual(const std::string& ident, std::int64_t n, std::int64_t lineas, std::int64_t puntos) {
  std::vector<double> r;
  std::int64_t ta = 0, tr = 0;
  {
    // The lab is the process's one lab of the class, shared with the other
    // request threads: loading and running happen under the lab lock.
    std::lock_guard<std::mutex> cerrojo(generador::CERROJO());
    const Carga c = cargar(ident);
    ta = c.ta;
    tr = c.tr;
    for (const motor::Operacion& o : c.lab->correr(generador::dic(c.cfg, c.x), c.mb, c.ta, c.tr)) r.push_back(o.neto);
  }
  return datos_montecarlo(ident, r, ta, tr, n, lineas, puntos);
}

}  // namespace robustez
