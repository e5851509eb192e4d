// Price Monte Carlo.
#include "robustez/precios.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "robustez/estadistica.hpp"
#include "robustez/evaluacion.hpp"
#include "robustez/paralelo.hpp"

namespace robustez {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The larger and smaller of two prices, NaN when either is NaN (a missing
// field stays missing).
double mayor(double a, double b) { return std::isnan(a) || std::isnan(b) ? NaN : std::max(a, b); }
double menor(double a, double b) { return std::isnan(a) || std::isnan(b) ? NaN : std::min(a, b); }

// Each candle's ATR as a fraction of its close (floored at 1e-9).
std::vector<double> atr_relativo(const motor::Datos& D) {
  std::vector<double> definidos;
  for (double a : D.atr)
    if (!std::isnan(a)) definidos.push_back(a);
  // A series too short for any ATR has no move size: its prices become NaN.
  const double relleno = definidos.empty() ? NaN : mediana(std::move(definidos));
  std::vector<double> rel(static_cast<std::size_t>(D.n));
  for (std::size_t i = 0; i < rel.size(); ++i) {
    const double c = D.c[i];
    rel[i] = (std::isnan(D.atr[i]) ? relleno : D.atr[i]) / (std::isnan(c) ? c : std::max(c, 1e-9));
  }
  return rel;
}

// The normal draws of one altered copy of D: one per candle, in order.
std::vector<double> sorteos(const motor::Datos& D, double ruido, Rng& g) {
  std::vector<double> z(static_cast<std::size_t>(D.n));
  for (double& v : z) v = g.normal(0, ruido);
  return z;
}

// The copy of D whose candle i is scaled by 1 + z[i] × rel[i], the high and
// low widened to cover the new open and close.
motor::DatosPtr movidas(const motor::Datos& D, const std::vector<double>& rel, const std::vector<double>& z) {
  const motor::Tabla& t = *D.tabla();
  auto nueva = std::make_shared<motor::Tabla>();
  nueva->t = t.t;
  nueva->volume = t.volume;
  nueva->con_volumen = t.con_volumen;
  const auto n = static_cast<std::size_t>(D.n);
  for (auto* col : {&nueva->open, &nueva->high, &nueva->low, &nueva->close}) col->resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double f = 1 + z[i] * rel[i];
    const double o = D.o[i] * f, c = D.c[i] * f;
    nueva->open[i] = o;
    nueva->close[i] = c;
    nueva->high[i] = mayor(mayor(D.h[i] * f, o), c);
    nueva->low[i] = menor(menor(D.l[i] * f, o), c);
  }
  return std::make_shared<const motor::Datos>(std::move(nueva));
}

void vaciar_memorias(generador::LabGen& lab) {
  lab.memo.clear();
  lab.ind.clear();
  lab.memo_ind.clear();
}

// Puts the saved bar arrays back into the lab and empties its memo maps when
// it goes out of scope, however the test ends.
class Restaurar {
 public:
  Restaurar(generador::LabGen& lab, const std::vector<std::pair<motor::ClaveDatos, motor::DatosPtr>>& guardados)
      : lab_(lab), guardados_(guardados) {}
  ~Restaurar() {
    for (const auto& [clave, d] : guardados_) lab_.cache[clave] = d;
    vaciar_memorias(lab_);
  }
  Restaurar(const Restaurar&) = delete;
  Restaurar& operator=(const Restaurar&) = delete;

 private:
  generador::LabGen& lab_;
  const std::vector<std::pair<motor::ClaveDatos, motor::DatosPtr>>& guardados_;
};

}  // namespace

motor::DatosPtr alterar(const motor::Datos& D, double ruido, Rng& g) {
  return movidas(D, atr_relativo(D), sorteos(D, ruido, g));
}

Json juicio_precios(const std::vector<double>& anuales, std::optional<double> base) {
  const Resumen s = resumir(anuales);
  const double umbral = base && *base != 0 ? 0.5 * *base : 0.0;
  return {{"ok", s.ganadoras >= 0.8 && s.mediana >= umbral && s.p5 > 0},
          {"repeticiones", anuales.size()},
          {"ganadoras", comun::py_round(s.ganadoras, 3)},
          {"mediana", comun::py_round(s.mediana, 2)},
          {"p5", comun::py_round(s.p5, 2)}};
}

namespace {

// The data objects the test alters: each member's bar arrays in the
// strategy's timeframe, once per key, with each one's relative ATR.
struct Guardados {
  std::vector<std::pair<motor::ClaveDatos, motor::DatosPtr>> datos;
  std::vector<std::vector<double>> rel;
};

// The annual return of one repetition on the altered data already in `lab`.
std::optional<double> repeticion(generador::LabGen& lab, const Json& cfg, const Json& x,
                                 const std::vector<motor::Clave>& mb, std::int64_t ta, std::int64_t tr) {
  vaciar_memorias(lab);
  const Evaluacion e = evaluar(lab, cfg, x, mb, ta, tr);
  if (e.m.is_object() && !e.m.empty()) return comun::a_double(e.m.at("anual"));
  return std::nullopt;
}

// Each repetition in turn on the strategy's own lab, its noise drawn just before it.
std::vector<std::optional<double>> en_turno(generador::LabGen& lab, const Guardados& gu, const Json& cfg,
                                            const Json& x, const std::vector<motor::Clave>& mb, std::int64_t ta,
                                            std::int64_t tr, std::int64_t n, double ruido, Rng& g) {
  std::vector<std::optional<double>> r;
  for (std::int64_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < gu.datos.size(); ++j) {
      const motor::Datos& d = *gu.datos[j].second;
      lab.cache[gu.datos[j].first] = movidas(d, gu.rel[j], sorteos(d, ruido, g));
    }
    r.push_back(repeticion(lab, cfg, x, mb, ta, tr));
  }
  return r;
}

// The noise of every repetition drawn first, in the same order as in turn;
// then the repetitions run on the workers' own labs.
std::vector<std::optional<double>> a_la_vez(const generador::LabGen& lab, const Guardados& gu, const Json& cfg,
                                            const Json& x, const std::vector<motor::Clave>& mb, std::int64_t ta,
                                            std::int64_t tr, std::int64_t n, double ruido, Rng& g) {
  const auto reps = static_cast<std::size_t>(n);
  std::vector<std::vector<std::vector<double>>> z(reps);
  for (auto& zi : z)
    for (const auto& [clave, d] : gu.datos) zi.push_back(sorteos(*d, ruido, g));
  std::vector<std::unique_ptr<generador::LabGen>> labs(std::min(static_cast<std::size_t>(trabajadores()), reps));
  for (auto& l : labs) l = generador::lab_de_trabajador(lab);
  std::vector<std::optional<double>> r(reps);
  repartir(reps, [&](std::size_t w, std::size_t i) {
    generador::LabGen& propio = *labs[w];
    for (std::size_t j = 0; j < gu.datos.size(); ++j)
      propio.cache[gu.datos[j].first] = movidas(*gu.datos[j].second, gu.rel[j], z[i][j]);
    std::vector<std::vector<double>>().swap(z[i]);  // this repetition's noise is no longer needed
    r[i] = repeticion(propio, cfg, x, mb, ta, tr);
  });
  return r;
}

}  // namespace

Json montecarlo_precios(generador::LabGen& lab, const Json& cfg, const Json& x, const std::vector<motor::Clave>& mb,
                        std::int64_t ta, std::int64_t tr, std::int64_t n, double ruido, std::optional<double> base,
                        Rng& g) {
  const std::string tf = cfg.at("tf").get<std::string>();
  Guardados gu;
  for (const motor::Clave& k : mb) {
    motor::DatosPtr d = lab.datos(k, tf);  // loads a member not loaded yet
    motor::ClaveDatos clave{k, tf};
    if (std::none_of(gu.datos.begin(), gu.datos.end(), [&](const auto& e) { return e.first == clave; }))
      gu.datos.emplace_back(std::move(clave), std::move(d));
  }
  for (const auto& [clave, d] : gu.datos) gu.rel.push_back(atr_relativo(*d));
  std::vector<double> anuales;
  {
    Restaurar restaurar(lab, gu.datos);
    const bool juntos = trabajadores() > 1 && n > 1;
    for (const std::optional<double>& a : juntos ? a_la_vez(lab, gu, cfg, x, mb, ta, tr, n, ruido, g)
                                                 : en_turno(lab, gu, cfg, x, mb, ta, tr, n, ruido, g))
      if (a) anuales.push_back(*a);
  }
  return juicio_precios(anuales, base);
}

}  // namespace robustez
