// The robust bank's tests on plain values: neighbour variants, the share of
// positive years or quarters, the Monte Carlo and the verdicts.
#include "motor/robusto.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include "motor/banco_interno.hpp"
#include "motor/motor.hpp"
#include "rutas/rutas.hpp"

namespace motor::banco {

using comun::Json;

namespace {

// type(old)(old * f) or old: a whole number is truncated toward zero, a real
// stays real, a boolean stays itself; a false result keeps the old value.
Json escalar(const Json& viejo, double f) {
  if (viejo.is_boolean()) return viejo;
  if (!comun::es_numero(viejo)) throw comun::TypeError("can't multiply a non-number by a float");
  const double x = comun::a_double(viejo) * f;
  if (viejo.is_number_float()) return x != 0.0 ? Json(x) : viejo;
  // A "barras" of 5 halved is 2.5 and becomes 2; a 1 halved truncates to 0, so the 1 is kept.
  const std::int64_t n = comun::py_int(Json(x));
  return n != 0 ? Json(n) : viejo;
}

}  // namespace

std::vector<Json> vecinos(const Json& c) {
  std::vector<std::pair<const char*, double>> salidas{{"stop", 0.75}, {"stop", 1.25}, {"barras", 0.5}, {"barras", 2.0}};
  const Json& salida = campo(c, "salida");
  if (salida.is_string() && salida.get<std::string>() == "fija") {
    salidas.emplace_back("tp", 0.75);
    salidas.emplace_back("tp", 1.25);
  }
  std::vector<Json> res;
  // These variants are added even when the value did not change, so the result has at least four
  // entries and robusto_con can divide by its size.
  for (const auto& [k, f] : salidas) {
    Json w = c;
    w[k] = escalar(campo(c, k), f);
    res.push_back(std::move(w));
  }
  const Json& p = campo(c, "p");
  if (!p.is_array()) throw comun::TypeError("the signal parameters are not a sequence");
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Json& x = p[i];
    // Zero has to be skipped too: the minimum of 1 below would otherwise turn a whole 0 into 1.
    if (!comun::py_truthy(x) || x.is_boolean()) continue;  // True * f rounds back to 1 == True
    if (!comun::es_numero(x)) throw comun::TypeError("can't multiply a non-number by a float");
    for (double f : {0.8, 1.2}) {
      Json q = p;
      if (x.is_number_float())
        q[i] = comun::py_round(x.get<double>() * f, 1);
      else
        q[i] = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::nearbyint(comun::a_double(x) * f)));
      // A period of 14 gives 11 (11.2) and 17 (16.8). A period of 2 gives 1.6 and 2.4, both
      // rounding back to 2, so it adds no variant.
      if (q == p) continue;
      Json w = c;
      w["p"] = std::move(q);
      res.push_back(std::move(w));
    }
  }
  return res;
}

bool supera(std::span<const double> rr, std::size_t minimo, double pf) {
  double ganado = 0.0, perdido = 0.0;
  // A NaN result enters neither sum but still counts towards the minimum number of trades.
  for (double x : rr) {
    if (x > 0)
      ganado += x;
    else if (x <= 0)
      perdido -= x;
  }
  // The test on perdido also guards the division, so a run without losses fails however much it
  // gained. Gains of 0.36 against losses of 0.30 give 1.2, which passes a limit of 1.1.
  return rr.size() >= minimo && perdido > 0 && ganado / perdido > pf;
}

namespace {

std::chrono::year_month_day dia_utc(std::int64_t ns) {
  using namespace std::chrono;
  // Floor division puts times before 1970 on the right day: -1 ns falls on day -1, 1969-12-31,
  // where truncation would give day 0.
  return year_month_day{sys_days{days{comun::floor_div(ns, 86'400'000'000'000)}}};
}

struct Fecha {
  int ano;
  int trimestre;  // 1 to 4
};

Fecha fecha(std::int64_t ns) {
  const auto ymd = dia_utc(ns);
  // May is month 5, and (5 - 1) / 3 + 1 gives quarter 2.
  return {static_cast<int>(ymd.year()), (static_cast<int>(static_cast<unsigned>(ymd.month())) - 1) / 3 + 1};
}

// Share of positive sums over the groups without the first and the last (the
// partial ones at both ends), and how many groups that share is taken over.
template <class K>
std::pair<double, std::size_t> parte_positiva(const std::map<K, double>& grupos) {
  // With fewer than three groups nothing lies between the ends, and the iterators below would
  // start past their stopping point.
  if (grupos.size() < 3) return {0.0, 0};
  std::size_t buenos = 0, total = 0;
  for (auto it = std::next(grupos.begin()); it != std::prev(grupos.end()); ++it) {
    ++total;
    if (it->second > 0) ++buenos;
  }
  return {static_cast<double>(buenos) / static_cast<double>(total), total};
}

}  // namespace

Anos anos(std::span<const std::int64_t> t, std::span<const double> r) {
  // Ordered keys make the first and last groups the earliest and latest periods. A period without
  // trades has no group, so it counts neither for nor against the share.
  std::map<int, double> por;
  std::map<std::pair<int, int>, double> trim;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const Fecha f = fecha(t[i]);
    por[f.ano] += r[i];
    trim[{f.ano, f.trimestre}] += r[i];
  }
  Anos a;
  std::size_t enteros;
  std::tie(a.parte, enteros) = parte_positiva(por);
  a.por = "años";
  // Trades in 2020 to 2023 leave two whole years, 2021 and 2022, so years are used. Trades in 2020
  // to 2022 leave only 2021, and the quarters are tried.
  if (enteros < 2) {
    auto [parte, trimestres] = parte_positiva(trim);
    if (trimestres < 2) {
      a.por = "historia corta";
    } else {
      a.parte = parte;
      a.por = "trimestres";
    }
  }
  a.por_ano = Json::object();
  for (const auto& [ano, suma] : por) a.por_ano[std::to_string(ano)] = comun::py_round(100.0 * suma, 1);
  return a;
}

std::int64_t ops_por_ano(std::size_t n, double anos) {
  if (anos == 0.0) throw comun::ZeroDivisionError();
  // One trade in four years rounds to 0 and is raised to 1; a year of no draws would stay at 1.0
  // and never count as a loss.
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::nearbyint(static_cast<double>(n) / anos)));
}

MonteCarlo montecarlo(std::span<const double> r, std::int64_t n, comun::Azar& azar, int repeticiones) {
  if (r.empty()) throw comun::ValueError("zero-size array to reduction operation minimum which has no identity");
  // Growth factors of the trades; reordered in place, never reallocated.
  std::vector<double> f(r.size());
  for (std::size_t i = 0; i < r.size(); ++i) f[i] = 1.0 + std::max(r[i], SUELO);
  const std::size_t m = f.size();
  std::vector<double> caidas(static_cast<std::size_t>(std::max(repeticiones, 0)));
  std::int64_t perdedores = 0;
  for (double& caida : caidas) {
    // Fisher-Yates from the end: position i is final once drawn, so the curve
    // is compounded along f[m-1], f[m-2], ..., f[0] in the same pass.
    double q = 1.0, pico = 1.0, peor = 0.0;
    for (std::size_t i = m; i-- > 0;) {
      // Each round shuffles the order left by the previous one, which is still a fair shuffle. The
      // draws here and for the year below share one source, so changing their number or order
      // changes the results for a given seed.
      if (i > 0) std::swap(f[i], f[azar.indice(i + 1)]);
      q *= f[i];
      if (q > pico) pico = q;
      // The peak starts at the initial capital, so a loss on the first trade already counts. A
      // curve going 1.0, 1.2, 0.9 gives 0.9 / 1.2 - 1 = -0.25.
      peor = std::min(peor, q / pico - 1.0);
    }
    caida = peor;
    double ano = 1.0;
    // Drawing from the reordered f is fine because every position is equally likely and the set of
    // factors is unchanged.
    for (std::int64_t k = 0; k < n; ++k) ano *= f[azar.indice(m)];
    if (ano < 1.0) ++perdedores;
  }
  MonteCarlo res;
  // Drawdowns are zero or negative, so a low percentile picks out the deep ones: about 5 in 100
  // orders fall further than this.
  res.caida = comun::percentil(std::move(caidas), PERCENTIL_CAIDA);
  res.riesgo = static_cast<double>(perdedores) / static_cast<double>(repeticiones);
  return res;
}

Json resultado(const Medidas& m, bool mejoras) {
  Json res = Json::object();
  // Rounding is for the report only; the verdicts below use the raw measures. A share of 0.696 is
  // shown as 0.7 and still fails a limit of 0.7.
  res["vecinos"] = comun::py_round(m.vecinos, 2);
  res["anos"] = comun::py_round(m.anos.parte, 2);
  res["anos_por"] = m.anos.por;
  res["retraso"] = comun::py_round(m.retraso, 1);
  res["costes_triples"] = comun::py_round(m.costes, 1);
  res["caida_95"] = comun::py_round(m.mc.caida * 100.0, 1);
  res["prob_perder_ano"] = comun::py_round(m.mc.riesgo, 3);
  res["mercados"] = m.mercados ? Json(comun::py_round(*m.mercados, 2)) : Json(nullptr);
  res["por_ano"] = m.anos.por_ano;

  const bool aviso = mejoras && m.mercados && *m.mercados < PARTE_MERCADOS;
  // The order of this table is the order of the names in "fallos". With a short history the second
  // test changes its name but still judges the share of years, which is 0.0 and fails when no
  // whole year exists. The drawdown is a fraction scaled to per cent: -0.40 becomes -40, below the
  // limit of -35. A market share that was not measured passes.
  const std::pair<const char*, bool> pruebas[] = {
      {"vecinos", m.vecinos >= PARTE_VECINOS},
      {m.anos.por == "historia corta" ? "historia corta" : "años", m.anos.parte >= PARTE_ANOS},
      {"retraso", m.retraso > 0},
      {"costes", m.costes > 0},
      {"montecarlo", m.mc.caida * 100.0 > CAIDA_LIMITE},
      {"capital", m.mc.riesgo < RIESGO_LIMITE},
      {"mercados", !m.mercados || *m.mercados >= PARTE_MERCADOS || aviso},
  };
  Json fallos = Json::array();
  for (const auto& [nombre, bien] : pruebas)
    if (!bien) fallos.push_back(nombre);
  res["fallos"] = std::move(fallos);
  res["avisos"] = aviso ? Json::array({"mercados"}) : Json::array();
  return res;
}

}  // namespace motor::banco

namespace motor {

std::string fecha_utc(std::int64_t ns) {
  const auto ymd = banco::dia_utc(ns);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

}  // namespace motor

// ---------------------------------------------------------------------------
// The bank on the lab: every backtest runs through the instance, so a derived
// lab's correr is the one tested.

namespace motor {

using comun::Json;

Json Lab::robusto(const Json& c, const std::vector<Clave>& mb, const std::vector<Operacion>& todas, std::int64_t ta,
                  std::int64_t corte, std::int64_t tb) {
  // The source is new on each call, so repeated calls on the same trades can differ in "caida_95"
  // and "prob_perder_ano". Pass a source to robusto_con to control the draws.
  comun::Azar g;
  return robusto_con(g, c, mb, todas, ta, corte, tb);
}

Json Lab::robusto_con(comun::Azar& g, const Json& c, const std::vector<Clave>& mb, const std::vector<Operacion>& todas,
                      std::int64_t ta, std::int64_t corte, std::int64_t tb) {
  using namespace banco;
  const std::vector<double> r = netos(todas);
  // The Monte Carlo needs trades; fail before the backtests rather than after.
  if (r.empty()) throw comun::ValueError("zero-size array to reduction operation minimum which has no identity");
  const double anos_tot = static_cast<double>(tb - ta) / ANO;
  Medidas m;

  const auto variantes = vecinos(c);
  std::size_t bien = 0;
  for (const auto& w : variantes)
    if (supera(netos(correr(w, mb, ta, tb)), OPS_VECINO, PF_VECINO)) ++bien;
  m.vecinos = static_cast<double>(bien) / static_cast<double>(variantes.size());

  std::vector<std::int64_t> t(todas.size());
  // anos pairs t[i] with r[i], so both must follow the order of todas. A trade belongs to the year
  // it was entered, even if it closes in the next.
  for (std::size_t i = 0; i < todas.size(); ++i) t[i] = todas[i].entrada;
  m.anos = anos(t, r);

  const double anos_ciegas = static_cast<double>(tb - corte) / ANO;
  // Both runs cover only the blind stretch, so their yearly figure is taken over anos_ciegas, not
  // anos_tot. This one keeps normal costs and delays entries; the next one raises costs without
  // the delay.
  m.retraso = comun::a_double(medir(netos(correr(c, mb, corte, tb, 1.0, true)), anos_ciegas).at("anual"));
  m.costes = comun::a_double(medir(netos(correr(c, mb, corte, tb, MULT_COSTES)), anos_ciegas).at("anual"));

  // The simulated year is as busy as the real average: 250 trades over 5 years give 50 draws.
  m.mc = montecarlo(r, ops_por_ano(r.size(), anos_tot), g);

  auto cartera = c.find("cartera");
  if (cartera != c.end() && comun::py_truthy(*cartera)) {
    // A portfolio: the share of its markets that made money in these trades.
    std::map<Clave, double> suma;
    // Only markets with trades in todas get an entry, so a member that never traded does not lower
    // the share.
    for (const auto& o : todas) suma[o.mercado] += o.neto;
    std::size_t buenos = 0;
    for (const auto& [k, s] : suma)
      if (s > 0) ++buenos;
    m.mercados = suma.empty() ? 0.0 : static_cast<double>(buenos) / static_cast<double>(suma.size());
  } else {
    // The other underlyings of the class that can run the timeframe.
    const Json& clase = campo(c, "clase");
    const Json& tf = campo(c, "tf");
    std::optional<std::string> propia;
    std::size_t otros = 0, buenos = 0;
    for (const auto& [k, tabla] : ms) {
      if (!clase.is_string() || k.clase != clase.get_ref<const std::string&>()) continue;
      if (!tf.is_string()) throw comun::TypeError("the timeframe is not a text");
      // The strategy's own underlying is worked out at the first market of its class, so an empty
      // mb raises an error only if such a market exists.
      if (!propia) {
        if (mb.empty()) throw comun::IndexError("list index out of range");
        propia = base(mb.front());
      }
      // Other entries of the same underlying are left out because they would not test the idea
      // elsewhere. Markets that cannot run the timeframe are not counted as failures.
      if (base(k) == *propia || !usable(k, tf.get_ref<const std::string&>(), ms)) continue;
      ++otros;
      if (supera(netos(correr(c, {k}, ta, tb)), OPS_MERCADO, PF_MERCADO)) ++buenos;
    }
    // Without other markets the measure stays unset, which is reported as null and passes. With
    // five others, two good ones give 0.4, just enough.
    if (otros > 0) m.mercados = static_cast<double>(buenos) / static_cast<double>(otros);
  }

  const Json ajustes = rutas::ajustes();
  auto mejoras = ajustes.find("mejoras_examen");
  // A missing setting counts as off, so a weak market share is then a failure rather than a
  // warning.
  return resultado(m, mejoras != ajustes.end() && comun::py_truthy(*mejoras));
}

}  // namespace motor
