// Filters evaluated on the candles of a higher timeframe: the candles are
// resampled once per data object and timeframe, each distinct filter map is
// evaluated and mapped back to the base bars once, and both are kept on the
// base data object for as long as it lives.

#include "generador/evaluacion/superior.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "generador/evaluacion/estrategia.hpp"
#include "generador/evaluacion/dias_ny.hpp"
#include "generador/evaluacion/ejecucion.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "generador/evaluacion/filtros.hpp"

namespace generador {

namespace {

constexpr std::int64_t MINUTO_NS = 60'000'000'000;

struct ReglaTf {
  std::string_view tf, regla;
  std::int64_t minutos;
};
constexpr std::array<ReglaTf, 8> REGLAS_TF{{{"5m", "5min", 5},
                                            {"10m", "10min", 10},
                                            {"15m", "15min", 15},
                                            {"30m", "30min", 30},
                                            {"1h", "1h", 60},
                                            {"3h", "3h", 180},
                                            {"4h", "4h", 240},
                                            {"1d", "1D", 1440}}};

const ReglaTf& regla_tf(std::string_view tf) {
  for (const auto& r : REGLAS_TF)
    if (r.tf == tf) return r;
  throw comun::KeyError(std::string(tf));
}

}  // namespace

std::string_view regla_superior(std::string_view tf) { return regla_tf(tf).regla; }

std::shared_ptr<const Superior> superior(const motor::Datos& D, std::string_view tf) {
  const ReglaTf& r = regla_tf(tf);
  return LabGen::m<Superior>(D, "_sup " + std::string(tf), [&] {
    Superior s;
    s.datos = std::make_shared<const motor::Datos>(
        std::make_shared<const motor::Tabla>(motor::remuestrear(*D.tabla(), motor::largo_regla(r.regla))));
    const std::int64_t largo = r.minutos * MINUTO_NS;
    s.cierres.reserve(static_cast<std::size_t>(s.datos->n));
    for (std::int64_t t : s.datos->ts) s.cierres.push_back(t + largo);
    return s;
  });
}

std::int64_t paso_base(std::span<const std::int64_t> ts) {
  if (ts.size() <= 2) return 0;
  std::vector<std::int64_t> d(ts.size() - 1);
  for (std::size_t i = 1; i < ts.size(); ++i) d[i - 1] = ts[i] - ts[i - 1];
  const std::size_t k = d.size() / 2;
  std::nth_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(k), d.end());
  const double alto = static_cast<double>(d[k]);
  if (d.size() % 2 == 1) return static_cast<std::int64_t>(alto);
  const double bajo = static_cast<double>(*std::max_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(k)));
  return static_cast<std::int64_t>((bajo + alto) / 2.0);
}

motor::Mascara mapear(std::span<const std::int64_t> ts, std::int64_t paso, std::span<const std::int64_t> cierres,
                      motor::VistaMascara m) {
  if (m.size() != cierres.size()) throw std::logic_error("a mask per higher candle is needed");
  motor::Mascara r(ts.size(), 0);
  // Bars and candles are both in time order, so one walk finds the last
  // candle each bar has seen close (a bar earlier than the one before it
  // starts the walk again).
  std::size_t vistas = 0;  // candles closed by the current bar's close
  for (std::size_t i = 0; i < ts.size(); ++i) {
    const std::int64_t cierre = ts[i] + paso;
    if (i > 0 && ts[i] < ts[i - 1]) vistas = 0;
    while (vistas < cierres.size() && cierres[vistas] <= cierre) ++vistas;
    r[i] = vistas > 0 && m[vistas - 1];
  }
  return r;
}

std::string clave_filtro(const Json& f) {
  comun::OpcionesJson op;
  op.sort_keys = true;
  return comun::dumps(f, op);
}

MascaraPtr LabGen::filtro_sup(const motor::Datos& D, const Json& f) {
  if (!f.is_object()) throw comun::TypeError(std::string("expected a map, not ") + f.type_name());
  auto tf = f.find("tf");
  if (tf == f.end()) throw comun::KeyError("tf");
  // Kept with the lab's indicator memory of D: nothing is stored when the
  // evaluation fails, while candles already built stay.
  return m<motor::Mascara>(D, "_fsup " + clave_filtro(f), [&] {
    if (!tf->is_string()) throw comun::KeyError(comun::py_str(*tf));
    const auto s = superior(D, tf->get_ref<const std::string&>());
    Json g = f;
    g.erase("tf");
    const motor::Mascara en_superior = filtro(*s->datos, g);
    return mapear(D.ts, paso_base(D.ts), s->cierres, en_superior);
  });
}

}  // namespace generador
