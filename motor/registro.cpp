// The engine register and the small pieces of the selection-stage evaluation
// and the reserve check that need no backtest.
#include <algorithm>
#include <cmath>

#include "motor/banco_interno.hpp"
#include "motor/motor.hpp"
#include "motor/robusto.hpp"

namespace motor {

using comun::Json;

// Joins the five fields with '|' into the key under which evaluar counts uses. The parameters "p"
// are not part of it, so strategies that differ only in them share one allowance of USOS.
std::string idea(const Json& c) {
  std::string k;
  for (const char* clave : {"sim", "tf", "fam", "lado", "salida"}) {
    auto it = c.find(clave);
    if (it == c.end()) throw comun::KeyError(clave);
    if (!k.empty()) k += '|';
    k += comun::py_str(*it);
  }
  return k;
}

// Counts how many of four consecutive parts of the trade list end with a compound gain. Parts are
// equal by number of trades, not by time. Summing log1p gives the sign of the compounded return,
// so +10% then -10% counts as a loss (0.99). Three trades or fewer give 0.
int tramos(std::span<const double> r) {
  const std::size_t n = r.size();
  if (n <= 3) return 0;
  int positivos = 0;
  std::size_t i = 0;
  for (std::size_t parte = 0; parte < 4; ++parte) {
    // The first n % 4 parts take one extra trade: 10 trades split as 3, 3, 2, 2.
    const std::size_t largo = n / 4 + (parte < n % 4 ? 1 : 0);
    double s = 0.0;
    for (std::size_t fin = i + largo; i < fin; ++i) s += std::log1p(r[i]);
    if (s > 0) ++positivos;
  }
  return positivos;
}

void anotar(const Json& fila) { anotar(REGISTRO(), fila); }

void anotar(const fs::path& registro, const Json& fila) { comun::anexar_linea(registro, comun::dumps_utf8(fila)); }

namespace {

using banco::campo;
using banco::netos;

// medir stores whole numbers in some fields and reals in others, so they are converted before
// comparing.
double medida(const Json& m, const char* k) { return comun::a_double(campo(m, k)); }

Json o_nulo(const std::optional<double>& x) { return x ? Json(*x) : Json(nullptr); }

std::string hora() { return comun::hora_local("%d/%m/%Y %H:%M"); }

}  // namespace

// The second value returned is false only when the members rule the strategy out; the first holds
// the row only when it is preselected. Filters run from cheap to costly, and nothing here
// backtests past tr, which leaves the reserve for confirmar.
std::pair<std::optional<Json>, bool> Lab::evaluar(const Json& c, Busqueda& est) {
  // Members: none, or a portfolio of fewer than 3, is nothing to consider.
  const std::vector<Clave> mb = miembros(c);
  auto cartera = c.find("cartera");
  const bool es_cartera = cartera != c.end() && comun::py_truthy(*cartera);
  if (mb.empty() || (es_cartera && mb.size() < 3)) return {std::nullopt, false};

  const auto [ta, corte, tr, fin] = tiempos(c, mb);
  const double a1 = static_cast<double>(corte - ta) / ANO;
  const double a2 = static_cast<double>(tr - corte) / ANO;

  // Election stretch: the cheap first filter.
  std::vector<Operacion> o1 = correr(c, mb, ta, corte);
  const Json m1 = medir(netos(o1), a1);
  if (medida(m1, "ops") < 30 || medida(m1, "pf") < 1.3 || medida(m1, "anual") < 8 || medida(m1, "caida") < -30)
    return {std::nullopt, true};

  // One idea reaches the blind stretch at most USOS times per search.
  const std::string clave = idea(c);
  auto uso = est.usos.find(clave);
  if (uso != est.usos.end() && uso->second >= USOS) return {std::nullopt, true};
  // Counted before the blind run, so a candidate that fails there has still spent one use of its
  // idea. K is this candidate's position among all blind looks counted in est.
  ++est.usos[clave];
  const std::int64_t K = ++est.a_ciegas;

  // Blind stretch, also with doubled costs, in four quarters.
  const std::vector<Operacion> o2 = correr(c, mb, corte, tr);
  const std::vector<double> r2 = netos(o2);
  const Json m2 = medir(r2, a2);
  const Json doble = medir(netos(correr(c, mb, corte, tr, 2.0)), a2);
  const int partes = tramos(r2);
  std::optional<double> mercado;
  // A negative "lado" has no buy-and-hold rival: mercado stays empty, is written as null and drops
  // out of the condition below.
  if (comun::a_double(campo(c, "lado")) >= 0) mercado = comprar_y_mantener(c, mb, corte, tr);

  Json fila = Json::object();
  fila["c"] = c;
  fila["c"]["miembros"] = static_cast<std::int64_t>(mb.size());
  fila["eleccion"] = m1;
  fila["ciegas"] = m2;
  fila["doble"] = doble;
  fila["tramos"] = partes;
  fila["mercado"] = o_nulo(mercado);
  fila["K"] = K;
  fila["hora"] = hora();

  // Limits differ at the edge: exactly 30 trades pass, a drawdown of exactly -25 does not.
  bool ok = medida(m2, "ops") >= 30 && medida(m2, "anual") >= 10 && medida(m2, "pf") >= 1.4 &&
            medida(m2, "caida") > -25 && medida(doble, "anual") > 0 && partes >= 3 &&
            (!mercado || medida(m2, "anual") > *mercado);
  // The test against chance, then the robust bank, only for what passed so far.
  if (ok) {
    const double p = azar(c, mb, o2, corte, tr, LISTON_BUSQUEDA);
    fila["p"] = p;
    ok = p < LISTON_BUSQUEDA;
  }
  if (ok) {
    // The bank gets the trades of both stretches, election first, which keeps them in signal-time
    // order. m1 is already measured, so extending o1 does not alter it.
    o1.insert(o1.end(), o2.begin(), o2.end());
    Json banco = robusto(c, mb, o1, ta, corte, tr);
    ok = banco.at("fallos").empty();
    fila["robusto"] = std::move(banco);
  }
  fila["preseleccionada"] = ok;
  fila["aprobada"] = false;
  // Written before the verdict is returned, so rejected candidates that reached the blind stretch
  // are registered too; "p" and "robusto" appear only if those tests ran.
  anotar(fila);
  if (!ok) return {std::nullopt, true};
  return {std::move(fila), true};
}

Json Lab::confirmar(const Json& fila) { return confirmar(fila, REGISTRO()); }

// Runs the strategy on the reserve, from tr to fin, and appends the outcome as a new line. The
// result is a copy of the row with "confirmacion" added and "aprobada" and "hora" replaced; the
// row passed in is unchanged.
Json Lab::confirmar(const Json& fila, const fs::path& registro) {
  // A working copy of the strategy: without "miembros", parameters as a list.
  const Json& guardada = campo(fila, "c");
  if (!guardada.is_object()) throw comun::TypeError("the row's strategy is not a map");
  Json c = Json::object();
  for (auto it = guardada.begin(); it != guardada.end(); ++it)
    if (it.key() != "miembros") c[it.key()] = it.value();
  if (!campo(c, "p").is_array()) throw comun::TypeError("the signal parameters are not a sequence");

  const std::vector<Clave> mb = miembros(c);
  const Tiempos t = tiempos(c, mb);
  const std::int64_t tr = t[2], fin = t[3];
  const double a = static_cast<double>(fin - tr) / ANO;

  const std::vector<Operacion> o = correr(c, mb, tr, fin);
  const Json m = medir(netos(o), a);
  const Json dob = medir(netos(correr(c, mb, tr, fin, 2.0)), a);
  std::optional<double> bh;
  if (comun::a_double(campo(c, "lado")) >= 0) bh = comprar_y_mantener(c, mb, tr, fin);
  // Without trades there is nothing to replay, so p is set to 1.0. Otherwise 20000 replays,
  // against the default 2000, resolve p more finely.
  const double p = o.empty() ? 1.0 : azar(c, mb, o, tr, fin, LISTON_FINAL, 20000);

  // OPS_MINIMAS trades a year, prorated to the reserve and rounded up.
  const double minimo = std::max(1.0, std::ceil(OPS_MINIMAS * a));
  const Json& tf = campo(c, "tf");
  const bool de_minutos = tf.is_string() && contiene(MINS, tf.get_ref<const std::string&>());
  // Minute timeframes need not beat buy-and-hold here, though evaluar does require it of them; the
  // figure is still recorded under "mercado".
  const bool ok = medida(m, "ops") >= minimo && medida(m, "pf") >= 1.2 && medida(dob, "anual") > 0 &&
                  (!bh || de_minutos || medida(m, "anual") > *bh) && p < LISTON_FINAL;

  Json res = fila;
  Json conf = Json::object();
  conf["reserva"] = m;
  conf["doble"] = dob;
  conf["mercado"] = o_nulo(bh);
  conf["p"] = p;
  conf["desde"] = fecha_utc(tr);
  res["confirmacion"] = std::move(conf);
  res["aprobada"] = ok;
  res["hora"] = hora();
  anotar(registro, res);
  return res;
}

}  // namespace motor
