// Walk-forward and its matrix.
#include "robustez/walk_forward.hpp"

#include <algorithm>
#include <cmath>

#include "generador/generador.hpp"
#include "motor/robusto.hpp"

namespace robustez {

namespace {

std::int64_t truncar(double v) { return static_cast<std::int64_t>(std::trunc(v)); }

// A map of measures that is there (not null, not empty).
bool presentes(const Json& m) { return m.is_object() && !m.empty(); }

double anual(const Json& m) { return comun::a_double(m.at("anual")); }

// The step window W and the outer length F (a share `fuera` of it): the first
// inner stretch, W - F long, and `tramos` outer stretches fill the history.
struct Largos {
  double W, F;
};
Largos largos(std::int64_t total, int tramos, double fuera) {
  const double W = static_cast<double>(total) / ((1 - fuera) + tramos * fuera);
  return {W, fuera * W};
}

}  // namespace

std::vector<Ventana> ventanas_wf(std::int64_t ta, std::int64_t tr, int tramos, double fuera, bool anclado) {
  if (tramos < 1) throw comun::ValueError("el walk-forward necesita al menos un tramo");
  const std::int64_t total = tr - ta;
  const auto [W, F] = largos(total, tramos, fuera);
  const double D = W - F;
  const double anos_total = std::max(static_cast<double>(total) / motor::ANO, 1e-9);
  std::vector<Ventana> v;
  for (int k = 0; k < tramos; ++k) {
    const double ini = anclado ? static_cast<double>(ta) : static_cast<double>(ta) + k * F;
    const double fin_d = static_cast<double>(ta) + D + k * F;
    const double fin_f = fin_d + F;
    const double anos_d = (fin_d - ini) / motor::ANO;
    const auto min_ops = std::max<std::int64_t>(5, truncar(30 * anos_d / anos_total));
    v.push_back({anclado ? ta : truncar(ini), truncar(fin_d), truncar(fin_f), min_ops});
  }
  return v;
}

bool aprueba_wf(const Json& unido, double wfe, double ganadores) {
  return presentes(unido) && anual(unido) > 0 && wfe >= 0.5 && ganadores >= 0.6 &&
         comun::a_double(unido.at("pf")) >= 1.2;
}

Json walk_forward(const Ganchos& g, const Json& x, std::int64_t ta, std::int64_t tr, int tramos, double fuera,
                  int presupuesto, bool anclado) {
  const std::vector<Ventana> vs = ventanas_wf(ta, tr, tramos, fuera, anclado);
  Json filas = Json::array();
  std::vector<double> r_fuera, anual_dentro;
  int ganadores = 0;
  for (std::size_t k = 0; k < vs.size(); ++k) {
    const Ventana& v = vs[k];
    const Optimizado o = optimizar(g, x, v.ini, v.fin_d, presupuesto, "genetico", v.min_ops);
    Evaluacion e = g.evaluar(o.x, v.fin_d, v.fin_f);
    for (const motor::Operacion& op : e.ops) r_fuera.push_back(op.neto);
    if (presentes(o.m)) anual_dentro.push_back(anual(o.m));
    if (presentes(e.m) && anual(e.m) > 0) ++ganadores;
    filas.push_back({{"tramo", k + 1},
                     {"dentro", o.m},
                     {"fuera", std::move(e.m)},
                     {"desde", motor::fecha_utc(v.fin_d)},
                     {"hasta", motor::fecha_utc(v.fin_f)}});
  }
  // Every outer stretch is F long; together they span tramos × F.
  const double F = largos(tr - ta, tramos, fuera).F;
  const Json unido = r_fuera.empty() ? Json() : motor::medir(r_fuera, tramos * F / motor::ANO);
  double dentro_medio = 0.0;
  if (!anual_dentro.empty()) {
    for (double a : anual_dentro) dentro_medio += a;
    dentro_medio /= static_cast<double>(anual_dentro.size());
  }
  const double wfe = presentes(unido) && dentro_medio > 0 ? anual(unido) / dentro_medio : 0.0;
  const double gan = static_cast<double>(ganadores) / tramos;
  Json r = Json::object();
  r["ok"] = aprueba_wf(unido, wfe, gan);
  r["tramos"] = std::move(filas);
  r["fuera"] = unido;
  r["wfe"] = comun::py_round(wfe, 2);
  r["tramos_ganadores"] = comun::py_round(gan, 2);
  r["dentro_medio"] = comun::py_round(dentro_medio, 2);
  return r;
}

Json walk_forward(motor::Lab& lab, const Json& cfg, const Json& x, const std::vector<motor::Clave>& mb,
                  std::int64_t ta, std::int64_t tr, int tramos, double fuera, int presupuesto, bool anclado) {
  return walk_forward(Ganchos::reales(lab, cfg, mb), x, ta, tr, tramos, fuera, presupuesto, anclado);
}

// ---------------------------------------------------------------------------
// Matrix.

namespace {

int por_ciento(double fuera) { return static_cast<int>(fuera * 100); }

bool hay_bloque(const std::vector<std::vector<bool>>& c) {
  const std::size_t filas = c.size(), columnas = filas ? c[0].size() : 0;
  for (std::size_t i = 0; i + 3 <= filas; ++i)
    for (std::size_t j = 0; j + 3 <= columnas; ++j) {
      bool todo = true;
      for (std::size_t a = i; a < i + 3; ++a)
        for (std::size_t b = j; b < j + 3; ++b) todo = todo && c[a][b];
      if (todo) return true;
    }
  return false;
}

}  // namespace

std::string clave_celda(int tramos, double fuera) {
  return std::to_string(tramos) + "×" + std::to_string(por_ciento(fuera)) + "%";
}

Json matriz_wf(const PasoMatriz& paso, std::ostream& salida, const std::vector<int>& tramos,
               const std::vector<double>& fueras) {
  std::vector<std::vector<bool>> celdas(tramos.size(), std::vector<bool>(fueras.size(), false));
  Json detalle = Json::object();
  int aprobadas = 0;
  for (std::size_t i = 0; i < tramos.size(); ++i) {
    for (std::size_t j = 0; j < fueras.size(); ++j) {
      const Json r = paso(tramos[i], fueras[j]);
      const bool ok = r.at("ok").get<bool>();
      const Json anual_fuera = r.at("fuera").is_null() ? Json() : r["fuera"].at("anual");
      celdas[i][j] = ok;
      aprobadas += ok;
      detalle[clave_celda(tramos[i], fueras[j])] = Json::array({ok, r.at("wfe"), anual_fuera});
      salida << "    matriz WF " << tramos[i] << " tramos × " << por_ciento(fueras[j])
             << " % fuera: " << (ok ? "✔" : "✘") << " · WFE " << comun::py_str(r["wfe"]) << " · fuera "
             << comun::py_str(anual_fuera) << " %/año\n"
             << std::flush;
    }
  }
  Json r = Json::object();
  r["ok"] = hay_bloque(celdas);
  r["aprobadas"] = aprobadas;
  r["total"] = tramos.size() * fueras.size();
  r["detalle"] = std::move(detalle);
  return r;
}

Json matriz_wf(const Ganchos& g, const Json& x, std::int64_t ta, std::int64_t tr, std::ostream& salida,
               int presupuesto, const std::vector<int>& tramos, const std::vector<double>& fueras) {
  return matriz_wf([&](int t, double f) { return walk_forward(g, x, ta, tr, t, f, presupuesto); }, salida, tramos,
                   fueras);
}

}  // namespace robustez
