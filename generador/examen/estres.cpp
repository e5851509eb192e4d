// The stress test of a bank strategy: the blind stretch judged against the
// election stretch, every movable number moved by ±10 % and ±20 %, doubled
// costs, the result without the best trades, and random histories of its trades.

#include "generador/examen/estres.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "generador/genoma/parametros.hpp"
#include "generador/examen/lectura_r.hpp"
#include "generador/evaluacion/cache_labs.hpp"
#include "generador/interno.hpp"
#include "generador/evaluacion/estrategia.hpp"
#include "generador/evaluacion/dias_ny.hpp"
#include "generador/evaluacion/ejecucion.hpp"
#include "generador/evaluacion/labgen.hpp"
#include "generador/genoma/valores.hpp"

namespace generador {

using interno::_medida;
using interno::_rompe;
using interno::_sin_mejores;
using interno::_racha;

using comun::py_round;
using comun::campo;

comun::Azar& ALEA() {
  static comun::Azar g;
  return g;
}

namespace {

// The factors every movable number is moved by, in order.
constexpr std::array<double, 4> FACTORES{0.8, 0.9, 1.1, 1.2};
constexpr int HISTORIAS = 1000;

// A trade losing more than the whole account counts as losing 99 % of it, so
// a ruinous trade cannot turn the compounded curve negative and pass a test.
double acotada(double x) { return std::max(x, -0.99); }

struct Curva {
  double neto, pf, caida;
};

// Compounded result, profit factor and largest drawdown of the trades `x`; the
// curve starts at the first trade. Not for an empty list.
Curva curva(std::span<const double> x) {
  double e = 1.0, pico = 0.0, peor = std::numeric_limits<double>::infinity(), ganado = 0.0, perdido = 0.0;
  for (double v : x) {
    v = acotada(v);
    if (v > 0)
      ganado += v;
    else
      perdido -= v;
    e *= 1.0 + v;
    pico = std::max(pico, e);
    peor = std::min(peor, e / pico - 1.0);
  }
  return {py_round((e - 1.0) * 100.0, 2), perdido != 0 ? py_round(ganado / perdido, 2) : 99.0,
          py_round(peor * 100.0, 2)};
}

std::vector<double> netos(const std::vector<motor::Operacion>& ops) {
  std::vector<double> x;
  x.reserve(ops.size());
  for (const auto& o : ops) x.push_back(o.neto);
  return x;
}

double num(const Json& m, const char* k) { return valores::numero(campo(m, k)); }

}  // namespace

Json medida_de(std::span<const double> x) {
  Json m = Json::object();
  m["ops"] = static_cast<std::int64_t>(x.size());
  if (x.empty()) {
    m["neto"] = -100.0;
    m["pf"] = 0.0;
    m["caida"] = -100.0;
    return m;
  }
  const Curva k = curva(x);
  m["neto"] = k.neto;
  m["pf"] = k.pf;
  m["caida"] = k.caida;
  return m;
}

Json interno::_medida(motor::Lab& lab, const Json& c, const std::vector<motor::Clave>& mb, std::int64_t ta,
             std::int64_t tb) {
  return medida_de(netos(lab.correr(c, mb, ta, tb)));
}

bool interno::_rompe(const Json& m, const Json& base) {
  if (num(m, "pf") < 1) return true;
  const double referencia = std::min(num(base, "caida"), -1.0);
  return num(m, "caida") < 2 * referencia;
}

Json interno::_sin_mejores(std::span<const double> r) {
  const size_t k = (r.size() + 19) / 20;
  std::vector<double> resto(r.begin(), r.end());
  std::sort(resto.begin(), resto.end(), std::greater<>());
  double q = 1.0;
  for (size_t i = k; i < resto.size(); ++i) q *= 1.0 + acotada(resto[i]);
  const double neto = py_round((q - 1.0) * 100.0, 2);
  Json m = Json::object();
  m["quitadas"] = static_cast<std::int64_t>(k);
  m["neto"] = neto;
  m["pasa"] = neto > 0;
  return m;
}

Json interno::_racha(std::span<const double> r, std::span<const double> Rs, std::optional<double> riesgo, comun::Azar& g) {
  const bool en_R = riesgo && *riesgo != 0;
  const std::span<const double> fuente = en_R ? Rs : r;
  const double escala = en_R ? *riesgo : 1.0;
  const size_t n = r.size();
  if (n > 0 && fuente.empty()) throw comun::ValueError("no hay resultados de los que sacar las historias");
  std::vector<double> caidas(HISTORIAS);
  int arruinadas = 0;
  for (int h = 0; h < HISTORIAS; ++h) {
    double e = 1.0, pico = 1.0, peor = n ? std::numeric_limits<double>::infinity() : 0.0;
    bool ruina = false;
    for (size_t i = 0; i < n; ++i) {
      // An account at zero stays at zero.
      e = std::max(e * (1.0 + fuente[g.indice(fuente.size())] * escala), 0.0);
      if (e <= 0.5) ruina = true;
      pico = std::max(pico, e);
      peor = std::min(peor, (e / pico - 1.0) * 100.0);
    }
    arruinadas += ruina;
    caidas[static_cast<size_t>(h)] = peor;
  }
  Json m = Json::object();
  m["ruina"] = py_round(arruinadas / 10.0, 1);
  m["caida_peor5"] = py_round(comun::percentil(std::move(caidas), 5), 1);
  m["pasa"] = arruinadas / 10.0 < 5;
  return m;
}

Json estres(motor::Lab& lab, const Json& b, const Json& c, const std::vector<motor::Clave>& mb, std::int64_t ta,
            std::int64_t corte, std::int64_t tr, std::span<const double> r, std::span<const double> Rs) {
  // Every variant trades the strategy's market, side and sizing.
  const Json cfg = config_de(b);
  const Json& gen = campo(b, "gen");
  if (r.empty()) throw comun::ValueError("la prueba de estrés necesita al menos una operación");

  Json base = _medida(lab, c, mb, ta, tr);
  Json eleccion = _medida(lab, c, mb, ta, corte);
  Json fuera = _medida(lab, c, mb, corte, tr);
  const bool cuenta = fuera["ops"].get<std::int64_t>() >= 30;
  const bool pasa_fuera = cuenta && !_rompe(fuera, eleccion) && num(fuera, "neto") > 0;
  fuera["cuenta"] = cuenta;
  fuera["pasa"] = pasa_fuera;

  const double neto_base = num(base, "neto");
  Json sensibilidad = Json::array();
  bool pasa_sens = true;
  for (const Parametro& par : _parametros(gen)) {
    Json variantes = Json::array();
    std::vector<double> netos_variantes;
    bool rompe = false;
    for (double f : FACTORES) {
      const std::optional<Json> movido = _mover(gen, par.donde, f);
      if (!movido) continue;
      Json v = Json::object();
      v["factor"] = f;
      const Json medida = _medida(lab, dic(cfg, *movido), mb, ta, tr);
      for (auto it = medida.begin(); it != medida.end(); ++it) v[it.key()] = *it;
      netos_variantes.push_back(num(v, "neto"));
      rompe = rompe || _rompe(v, base);
      variantes.push_back(std::move(v));
    }
    // Summed with compensation, so rounded results that average 70 % exactly
    // are not judged below it by a rounding error of the sum.
    const double media =
        variantes.empty() ? 0.0 : comun::suma_compensada(netos_variantes) / static_cast<double>(variantes.size());
    const bool pasa = !variantes.empty() && !rompe && (neto_base <= 0 || media >= 0.7 * neto_base);
    pasa_sens = pasa_sens && pasa;
    Json e = Json::object();
    e["parametro"] = par.etiqueta;
    e["valores"] = std::move(variantes);
    e["media_neto"] = py_round(media, 2);
    e["pasa"] = pasa;
    sensibilidad.push_back(std::move(e));
  }

  const std::vector<double> x2 = netos(lab.correr(c, mb, ta, tr, 2.0));
  const Curva k2 = x2.empty() ? Curva{0.0, 99.0, 0.0} : curva(x2);
  Json costes = Json::object();
  costes["neto"] = k2.neto;
  costes["pf"] = k2.pf;
  costes["caida"] = k2.caida;
  costes["pasa"] = !_rompe(costes, base) && k2.neto > 0;

  Json sin_mejores = _sin_mejores(r);

  std::optional<double> riesgo;
  if (const Tamano t = Tamano::de_estrategia(c); t.riesgo) riesgo = t.parte;
  Json racha = _racha(r, Rs, riesgo, ALEA());

  const bool pasan[] = {pasa_fuera, pasa_sens, costes["pasa"].get<bool>(), sin_mejores["pasa"].get<bool>(),
                        racha["pasa"].get<bool>()};
  const auto fallos = static_cast<std::int64_t>(std::count(std::begin(pasan), std::end(pasan), false));
  const char* veredicto = fallos == 0                 ? "Pasar a demo"
                          : (cuenta && !pasa_fuera)   ? "Descartar"
                          : fallos >= 3               ? "Descartar"
                                                      : "Volver al paso 2";

  Json m = Json::object();
  m["base"] = std::move(base);
  m["eleccion"] = std::move(eleccion);
  m["fuera"] = std::move(fuera);
  m["sensibilidad"] = std::move(sensibilidad);
  m["costes"] = std::move(costes);
  m["sin_mejores"] = std::move(sin_mejores);
  m["racha"] = std::move(racha);
  m["veredicto"] = veredicto;
  m["fallos"] = fallos;
  return m;
}

}  // namespace generador
