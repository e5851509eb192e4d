// Price Monte Carlo.
#include "robustez/precios.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "robustez/estadistica.hpp"
#include "robustez/evaluacion.hpp"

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
  const std::vector<double> rel = atr_relativo(D);
  const motor::Tabla& t = *D.tabla();
  auto nueva = std::make_shared<motor::Tabla>();
  nueva->t = t.t;
  nueva->volume = t.volume;
  nueva->con_volumen = t.con_volumen;
  const auto n = static_cast<std::size_t>(D.n);
  for (auto* col : {&nueva->open, &nueva->high, &nueva->low, &nueva->close}) col->resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double f = 1 + g.normal(0, ruido) * rel[i];
    const double o = D.o[i] * f, c = D.c[i] * f;
    nueva->open[i] = o;
    nueva->close[i] = c;
    nueva->high[i] = mayor(mayor(D.h[i] * f, o), c);
    nueva->low[i] = menor(menor(D.l[i] * f, o), c);
  }
  return std::make_shared<const motor::Datos>(std::move(nueva));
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

Json montecarlo_precios(generador::LabGen& lab, const Json& cfg, const Json& x, const std::vector<motor::Clave>& mb,
                        std::int64_t ta, std::int64_t tr, std::int64_t n, double ruido, std::optional<double> base,
                        Rng& g) {
  const std::string tf = cfg.at("tf").get<std::string>();
  std::vector<std::pair<motor::ClaveDatos, motor::DatosPtr>> guardados;
  for (const motor::Clave& k : mb) {
    motor::DatosPtr d = lab.datos(k, tf);  // loads a member not loaded yet
    motor::ClaveDatos clave{k, tf};
    if (std::none_of(guardados.begin(), guardados.end(), [&](const auto& e) { return e.first == clave; }))
      guardados.emplace_back(std::move(clave), std::move(d));
  }
  std::vector<double> anuales;
  {
    Restaurar restaurar(lab, guardados);
    for (std::int64_t i = 0; i < n; ++i) {
      for (const auto& [clave, d] : guardados) lab.cache[clave] = alterar(*d, ruido, g);
      vaciar_memorias(lab);
      const Evaluacion e = evaluar(lab, cfg, x, mb, ta, tr);
      if (e.m.is_object() && !e.m.empty()) anuales.push_back(comun::a_double(e.m.at("anual")));
    }
  }
  return juicio_precios(anuales, base);
}

}  // namespace robustez
