// The robust bank, the selection-stage evaluation and the reserve check on a
// lab whose backtests and test against chance are scripted.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <regex>
#include <sstream>

#include "motor/motor.hpp"
#include "pruebas/mercados.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace {

using comun::Json;
using motor::Clave;
using motor::Operacion;
using pruebas::DIA;
using pruebas::ENERO_2024;
using pruebas::HORA;
using pruebas::SEG;
using pruebas::onda;

const Clave EUR{"forex", "EURUSD"}, EUR_D{"forex", "Y-EURUSD"}, GBP{"forex", "GBPUSD"}, GBP_D{"forex", "Y-GBPUSD"},
    JPY{"forex", "USDJPY"}, AUD{"forex", "AUDUSD"}, SPY{"etf", "SPY"};
const std::int64_t ANO_NS = static_cast<std::int64_t>(motor::ANO);

std::string texto(const Json& j) { return comun::dumps_utf8(j); }

std::int64_t mes(int ano, int m) {
  std::tm t{};
  t.tm_year = ano - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = 1;
  return static_cast<std::int64_t>(timegm(&t)) * SEG;
}

// Trades of market `k` at the times `t` with the net results `r`.
std::vector<Operacion> operaciones(const std::vector<std::int64_t>& t, const std::vector<double>& r,
                                   const Clave& k = EUR) {
  std::vector<Operacion> ops;
  for (std::size_t i = 0; i < r.size(); ++i) ops.push_back({t[i], t[i] + HORA, r[i], k, 1, 0, r[i]});
  return ops;
}
// n trades spread evenly over [ta, tb), results taken in turn from `ciclo`.
std::vector<Operacion> repartidas(std::int64_t ta, std::int64_t tb, std::size_t n, const std::vector<double>& ciclo,
                                  const Clave& k = EUR) {
  std::vector<std::int64_t> t;
  std::vector<double> r;
  for (std::size_t i = 0; i < n; ++i) {
    t.push_back(ta + static_cast<std::int64_t>(static_cast<double>(tb - ta) * static_cast<double>(i) / n));
    r.push_back(ciclo[i % ciclo.size()]);
  }
  return operaciones(t, r, k);
}
// A result list: the given results then `ceros` trades of 0.
std::vector<Operacion> con_ceros(std::vector<double> r, std::size_t ceros, std::int64_t t0 = ENERO_2024) {
  r.insert(r.end(), ceros, 0.0);
  return repartidas(t0, t0 + 100 * DIA, r.size(), r);
}

struct Llamada {
  std::string c;
  std::vector<Clave> mb;
  std::int64_t ta, tb;
  double mult;
  bool retraso;
};
struct LlamadaAzar {
  std::size_t ops;
  std::int64_t ta, tb;
  double liston;
  std::int64_t n;
};

// A lab whose correr answers from a script and whose azar returns `p`.
class LabGuion : public motor::Lab {
 public:
  explicit LabGuion(motor::Mercados ms, std::shared_ptr<const motor::Minutos> min = std::make_shared<motor::Minutos>())
      : Lab(std::move(ms), std::move(min)) {}

  std::function<std::vector<Operacion>(const Llamada&, std::size_t)> guion = [](const Llamada&, std::size_t) {
    return std::vector<Operacion>{};
  };
  double p = 0.5;
  std::vector<Llamada> llamadas;
  std::vector<LlamadaAzar> azares;

  std::vector<Operacion> correr(const Json& c, const std::vector<Clave>& mb, std::int64_t ta, std::int64_t tb,
                                double mult, bool retraso) override {
    llamadas.push_back({texto(c), mb, ta, tb, mult, retraso});
    return guion(llamadas.back(), llamadas.size() - 1);
  }
  double azar(const Json&, const std::vector<Clave>&, const std::vector<Operacion>& ops, std::int64_t ta,
              std::int64_t tb, double liston, std::int64_t n) override {
    azares.push_back({ops.size(), ta, tb, liston, n});
    return p;
  }
};

motor::Mercados mercados(std::initializer_list<std::pair<Clave, motor::TablaPtr>> m) {
  return motor::Mercados(m.begin(), m.end());
}

const char* const ESTRATEGIA =
    R"({"clase": "forex", "sim": "EURUSD", "tf": "1h", "fam": "rsi", "p": [5, 2.5], "lado": 1, "filtro": false, )"
    R"("salida": "fija", "stop": 2.0, "tp": 2.0, "barras": 24})";

// --- robust bank --------------------------------------------------------------

class Robusto : public testing::Test {
 protected:
  pruebas::DatosTemporales datos;
  motor::TablaPtr t = onda(10);
  LabGuion lab{mercados({{EUR, t}, {EUR_D, t}, {GBP, t}, {GBP_D, t}, {JPY, t}, {SPY, t}})};
  const Json c = comun::loads(ESTRATEGIA);
  // Four years from July 2019; the blind stretch is the last whole year.
  const std::int64_t ta = mes(2019, 7), tb = ta + 4 * ANO_NS, corte = tb - ANO_NS;
  // One trade of +1 % on the first of every month: a constant series.
  std::vector<Operacion> todas() const {
    std::vector<std::int64_t> t;
    for (int i = 0; i < 48; ++i) t.push_back(mes(2019 + (6 + i) / 12, (6 + i) % 12 + 1));
    return operaciones(t, std::vector<double>(48, 0.01));
  }
  // Runs that pass: +10 % on the blind year, variants and markets with factor 2.
  std::vector<Operacion> buena(const Llamada& l) const {
    if (l.ta == corte) return repartidas(corte, tb, 1, {0.1});
    return con_ceros({2.0, -1.0}, 28);
  }
};

TEST_F(Robusto, PruebasLlamadasYResultado) {
  // Seven of the ten variants pass (factor 1.2); three have a factor of exactly 1.1.
  // Delay: +10 % over the blind year; triple costs: -10 %. GBPUSD passes, USDJPY does not.
  lab.guion = [&](const Llamada& l, std::size_t i) {
    if (i < 10) return con_ceros({i < 7 ? 1.2 : 1.1, -1.0}, 28);
    if (l.retraso) return repartidas(corte, tb, 1, {0.1});
    if (l.mult == 3.0) return repartidas(corte, tb, 1, {-0.1});
    return con_ceros({l.mb.front() == GBP ? 1.5 : 1.0, -1.0}, 13);
  };
  const Json r = lab.robusto(c, {EUR}, todas(), ta, corte, tb);
  EXPECT_EQ(texto(r),
            R"({"vecinos": 0.7, "anos": 1.0, "anos_por": "años", "retraso": 10.0, "costes_triples": -10.0, )"
            R"("caida_95": 0.0, "prob_perder_ano": 0.0, "mercados": 0.5, )"
            R"("por_ano": {"2019": 6.0, "2020": 12.0, "2021": 12.0, "2022": 12.0, "2023": 6.0}, )"
            R"("fallos": ["costes"], "avisos": []})");

  // The variants over the whole history, the two blind runs, then each other
  // hourly underlying of the class alone (not the daily twins, not SPY).
  const auto variantes = motor::banco::vecinos(c);
  ASSERT_EQ(variantes.size(), 10u);
  ASSERT_EQ(lab.llamadas.size(), 14u);
  for (std::size_t i = 0; i < 10; ++i) {
    const auto& l = lab.llamadas[i];
    EXPECT_EQ(l.c, texto(variantes[i]));
    EXPECT_EQ(l.mb, std::vector<Clave>{EUR});
    EXPECT_EQ(std::tuple(l.ta, l.tb, l.mult, l.retraso), std::tuple(ta, tb, 1.0, false));
  }
  const auto& d = lab.llamadas[10];
  EXPECT_EQ(std::tuple(d.c, d.ta, d.tb, d.mult, d.retraso), std::tuple(texto(c), corte, tb, 1.0, true));
  const auto& k = lab.llamadas[11];
  EXPECT_EQ(std::tuple(k.c, k.ta, k.tb, k.mult, k.retraso), std::tuple(texto(c), corte, tb, 3.0, false));
  EXPECT_EQ(lab.llamadas[12].mb, std::vector<Clave>{GBP});
  EXPECT_EQ(lab.llamadas[13].mb, std::vector<Clave>{JPY});
  EXPECT_EQ(std::tuple(lab.llamadas[13].ta, lab.llamadas[13].tb), std::tuple(ta, tb));
}

TEST_F(Robusto, MejorasExamenConvierteMercadosEnAviso) {
  lab.guion = [&](const Llamada& l, std::size_t) {
    if (l.mb.front() != EUR) return con_ceros({1.0, -1.0}, 13);  // no other market passes
    return buena(l);
  };
  Json r = lab.robusto(c, {EUR}, todas(), ta, corte, tb);
  EXPECT_EQ(texto(r["mercados"]), "0.0");
  EXPECT_EQ(texto(r["fallos"]), R"(["mercados"])");
  EXPECT_EQ(texto(r["avisos"]), "[]");

  rutas::guardar_ajustes(Json::object({{"mejoras_examen", true}}));
  r = lab.robusto(c, {EUR}, todas(), ta, corte, tb);
  EXPECT_EQ(texto(r["fallos"]), "[]");
  EXPECT_EQ(texto(r["avisos"]), R"(["mercados"])");
}

TEST_F(Robusto, CarteraYMercadosAusentes) {
  lab.guion = [&](const Llamada& l, std::size_t) { return buena(l); };
  // A portfolio is judged on its own markets' sums in the trades: two of three made money.
  Json cartera = c;
  cartera["cartera"] = true;
  auto ops = todas();
  ops[0].mercado = GBP;
  ops[0].neto = -0.05;
  ops[1].mercado = JPY;
  Json r = lab.robusto(cartera, {EUR, GBP, JPY}, ops, ta, corte, tb);
  EXPECT_EQ(texto(r["mercados"]), "0.67");
  EXPECT_EQ(lab.llamadas.size(), 12u);  // no run on single markets
  EXPECT_EQ(texto(r["fallos"]), "[]");

  // A class with no other usable underlying: none, and the test passes.
  LabGuion solo(mercados({{EUR, t}, {EUR_D, t}, {SPY, t}}));
  solo.guion = lab.guion;
  r = solo.robusto(c, {EUR}, todas(), ta, corte, tb);
  EXPECT_EQ(texto(r["mercados"]), "null");
  EXPECT_EQ(texto(r["fallos"]), "[]");

  EXPECT_THROW(lab.robusto(c, {EUR}, {}, ta, corte, tb), comun::ErrorPy);
}

// --- selection-stage evaluation -------------------------------------------------

class Evaluar : public testing::Test {
 protected:
  pruebas::DatosTemporales datos;
  // Two and a half years of hourly bars from 2021.
  motor::TablaPtr larga = onda(21900, mes(2021, 1));
  LabGuion lab{mercados({{EUR, larga}, {GBP, larga}})};
  const Json c = comun::loads(ESTRATEGIA);
  motor::Busqueda est;
  motor::Tiempos t = lab.tiempos(c, {EUR});

  void SetUp() override {
    motor::iniciar();  // the register in the temporary data folder
    // Every run: a trade every five days, +3 % and -1 % in turn.
    lab.guion = [](const Llamada& l, std::size_t) {
      return repartidas(l.ta, l.tb, static_cast<std::size_t>((l.tb - l.ta) / (5 * DIA)), {0.03, -0.01});
    };
    lab.p = 0.001;
  }
  std::vector<std::string> lineas() {
    std::vector<std::string> v;
    std::istringstream in(pruebas::leer(motor::REGISTRO()));
    for (std::string s; std::getline(in, s);) v.push_back(s);
    return v;
  }
  static std::vector<std::string> claves(const Json& j) {
    std::vector<std::string> v;
    for (auto it = j.begin(); it != j.end(); ++it) v.push_back(it.key());
    return v;
  }
};

TEST_F(Evaluar, SalidasTempranasNoTocanNadaMas) {
  struct Caso {
    const char* nombre;
    Json c;
    std::size_t ops_eleccion;  // trades of the election run
    std::int64_t usos_previos;
    bool considerada;
    std::size_t llamadas;
  };
  Json ajena = c, cartera = c;
  ajena["sim"] = "NZDUSD";
  cartera["cartera"] = true;  // two hourly forex markets only
  const Caso casos[] = {
      {"sin mercado", ajena, 40, 0, false, 0},
      {"cartera de dos", cartera, 40, 0, false, 0},
      {"29 operaciones", c, 29, 0, true, 1},
      {"cuarto uso de la idea", c, 40, 3, true, 1},
  };
  for (const auto& caso : casos) {
    LabGuion l(lab.ms);
    l.guion = [&](const Llamada& ll, std::size_t) { return repartidas(ll.ta, ll.tb, caso.ops_eleccion, {0.03, -0.01}); };
    motor::Busqueda e;
    if (caso.usos_previos) e.usos["EURUSD|1h|rsi|1|fija"] = caso.usos_previos;
    const auto antes = e.usos;
    const auto [fila, considerada] = l.evaluar(caso.c, e);
    EXPECT_FALSE(fila) << caso.nombre;
    EXPECT_EQ(considerada, caso.considerada) << caso.nombre;
    EXPECT_EQ(l.llamadas.size(), caso.llamadas) << caso.nombre;
    EXPECT_EQ(e.usos, antes) << caso.nombre;
    EXPECT_EQ(e.a_ciegas, 0) << caso.nombre;
  }
  EXPECT_FALSE(std::filesystem::exists(motor::REGISTRO()));
}

TEST_F(Evaluar, PreseleccionadaConBancoYRegistro) {
  const auto [fila, considerada] = lab.evaluar(c, est);
  ASSERT_TRUE(fila);
  EXPECT_TRUE(considerada);
  EXPECT_EQ(claves(*fila), (std::vector<std::string>{"c", "eleccion", "ciegas", "doble", "tramos", "mercado", "K", "hora",
                                                     "p", "robusto", "preseleccionada", "aprobada"}));
  EXPECT_EQ(texto((*fila)["c"]), std::string(ESTRATEGIA).insert(std::string(ESTRATEGIA).size() - 1, ", \"miembros\": 1"));
  EXPECT_EQ(texto((*fila)["robusto"]["fallos"]), "[]");
  EXPECT_EQ(texto((*fila)["robusto"]["anos_por"]), R"("trimestres")");
  EXPECT_EQ((*fila)["tramos"], 4);
  EXPECT_EQ((*fila)["mercado"], nullptr);
  EXPECT_EQ((*fila)["K"], 1);
  EXPECT_TRUE(std::regex_match((*fila)["hora"].get<std::string>(), std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d)")));
  EXPECT_EQ((*fila)["preseleccionada"], true);
  EXPECT_EQ((*fila)["aprobada"], false);
  EXPECT_EQ(est.usos, (std::map<std::string, std::int64_t>{{"EURUSD|1h|rsi|1|fija", 1}}));
  EXPECT_EQ(est.a_ciegas, 1);
  // Election, blind, blind with doubled costs, then the chance test on the blind trades.
  const auto [ta, corte, tr, fin] = t;
  ASSERT_GE(lab.llamadas.size(), 3u);
  EXPECT_EQ(std::tuple(lab.llamadas[0].ta, lab.llamadas[0].tb), std::tuple(ta, corte));
  EXPECT_EQ(std::tuple(lab.llamadas[1].ta, lab.llamadas[1].tb, lab.llamadas[1].mult), std::tuple(corte, tr, 1.0));
  EXPECT_EQ(std::tuple(lab.llamadas[2].ta, lab.llamadas[2].tb, lab.llamadas[2].mult), std::tuple(corte, tr, 2.0));
  ASSERT_EQ(lab.azares.size(), 1u);
  EXPECT_EQ(std::tuple(lab.azares[0].ta, lab.azares[0].tb, lab.azares[0].liston, lab.azares[0].n),
            std::tuple(corte, tr, motor::LISTON_BUSQUEDA, std::int64_t{2000}));
  EXPECT_EQ(lineas(), std::vector<std::string>{texto(*fila)});
}

TEST_F(Evaluar, LineaDelRegistroSinPruebaDeAzar) {
  // A blind stretch of 3 trades has no quarters: not preselected, no p, no bank.
  Json d = c;
  d["sim"] = "GBPUSD";
  d["nota"] = "señal ñ";  // written as it is
  lab.guion = [&](const Llamada& l, std::size_t i) {
    return i == 0 ? repartidas(l.ta, l.tb, 40, {0.03, -0.01}) : repartidas(l.ta, l.tb, 3, {0.03});
  };
  const auto [fila, considerada] = lab.evaluar(d, est);
  EXPECT_FALSE(fila);
  EXPECT_TRUE(considerada);
  EXPECT_TRUE(lab.azares.empty());
  const auto l = lineas();
  ASSERT_EQ(l.size(), 1u);
  const std::string linea = std::regex_replace(l[0], std::regex(R"("hora": "\d\d/\d\d/\d{4} \d\d:\d\d")"), "\"hora\": \"H\"");
  EXPECT_EQ(linea,
            R"({"c": {"clase": "forex", "sim": "GBPUSD", "tf": "1h", "fam": "rsi", "p": [5, 2.5], "lado": 1, )"
            R"("filtro": false, "salida": "fija", "stop": 2.0, "tp": 2.0, "barras": 24, "nota": "señal ñ", "miembros": 1}, )"
            R"("eleccion": {"ops": 40, "anual": 28.47, "pf": 3.0, "caida": -1.0, "total": 47.72, "anos": 1.558}, )"
            R"("ciegas": {"ops": 3, "anual": 14.21, "pf": 99, "caida": 0.0, "total": 9.27, "anos": 0.668}, )"
            R"("doble": {"ops": 3, "anual": 14.21, "pf": 99, "caida": 0.0, "total": 9.27, "anos": 0.668}, )"
            R"("tramos": 0, "mercado": null, "K": 1, "hora": "H", "preseleccionada": false, "aprobada": false})");
}

TEST_F(Evaluar, PruebaDeAzarEnElListonNoPasa) {
  lab.p = motor::LISTON_BUSQUEDA;
  const auto [fila, considerada] = lab.evaluar(c, est);
  EXPECT_FALSE(fila);
  EXPECT_TRUE(considerada);
  const Json linea = comun::loads(lineas().at(0));
  EXPECT_EQ(texto(linea["p"]), "0.01");
  EXPECT_FALSE(linea.contains("robusto"));
  EXPECT_EQ(linea["preseleccionada"], false);
  EXPECT_EQ(est.a_ciegas, 1);  // the use was spent all the same
}

// --- reserve check ----------------------------------------------------------------

class Confirmar : public Evaluar {};

TEST_F(Confirmar, FilaDelRegistroYEntradaDelExamen) {
  // A row read back from the register: parameters as a list, "miembros" present.
  const auto [preseleccionada, _] = lab.evaluar(c, est);
  ASSERT_TRUE(preseleccionada);
  const Json fila = comun::loads(lineas().at(0));
  lab.llamadas.clear();
  lab.azares.clear();
  const Json res = lab.confirmar(fila);
  EXPECT_EQ(claves(res), (std::vector<std::string>{"c", "eleccion", "ciegas", "doble", "tramos", "mercado", "K", "hora",
                                                   "p", "robusto", "preseleccionada", "aprobada", "confirmacion"}));
  EXPECT_EQ(texto(res["c"]), texto(fila["c"]));
  EXPECT_EQ(claves(res["confirmacion"]), (std::vector<std::string>{"reserva", "doble", "mercado", "p", "desde"}));
  const auto [ta, corte, tr, fin] = t;
  EXPECT_EQ(res["confirmacion"]["desde"], motor::fecha_utc(tr));
  EXPECT_EQ(res["confirmacion"]["p"], 0.001);
  EXPECT_EQ(res["aprobada"], true);
  // The runs see the strategy without "miembros"; the chance test takes 20000 draws.
  ASSERT_EQ(lab.llamadas.size(), 2u);
  EXPECT_EQ(lab.llamadas[0].c, texto(c));
  EXPECT_EQ(std::tuple(lab.llamadas[0].ta, lab.llamadas[0].tb, lab.llamadas[0].mult), std::tuple(tr, fin, 1.0));
  EXPECT_EQ(std::tuple(lab.llamadas[1].ta, lab.llamadas[1].tb, lab.llamadas[1].mult), std::tuple(tr, fin, 2.0));
  ASSERT_EQ(lab.azares.size(), 1u);
  EXPECT_EQ(std::tuple(lab.azares[0].liston, lab.azares[0].n), std::tuple(motor::LISTON_FINAL, std::int64_t{20000}));
  EXPECT_EQ(lineas().back(), texto(res));

  // The examination's input {c, ciegas}, without a trade on the reserve.
  lab.guion = [](const Llamada&, std::size_t) { return std::vector<Operacion>{}; };
  lab.azares.clear();
  Json examen = Json::object();
  examen["c"] = c;
  examen["ciegas"] = Json::object({{"ops", 31}});
  const Json r2 = lab.confirmar(examen);
  EXPECT_EQ(claves(r2), (std::vector<std::string>{"c", "ciegas", "confirmacion", "aprobada", "hora"}));
  EXPECT_EQ(texto(r2["confirmacion"]["reserva"]), R"({"ops": 0, "anual": -100, "pf": 0, "caida": -100})");
  EXPECT_EQ(texto(r2["confirmacion"]["p"]), "1.0");
  EXPECT_EQ(r2["aprobada"], false);
  EXPECT_TRUE(lab.azares.empty());

  Json sin_p = c;
  sin_p.erase("p");
  EXPECT_THROW(lab.confirmar(Json::object({{"c", sin_p}})), comun::ErrorPy);
  EXPECT_THROW(lab.confirmar(Json::object({{"ciegas", 1}})), comun::ErrorPy);
  EXPECT_EQ(lineas().size(), 3u);  // nothing written by the failed calls
}

TEST_F(Confirmar, MinimoDeOperacionesYComprarYMantener) {
  // 691 hourly bars: 20 days after the warm-up, so the reserve is its second half, 10 days.
  // SPY doubles in price in a few months, hourly and in 5-minute bars alike.
  auto subida = [](std::size_t i) { return 100.0 + 0.01 * static_cast<double>(i); };
  auto cinco = std::make_shared<motor::Minutos>();
  cinco->MIN[SPY] = {onda(30000, mes(2021, 1), 300 * SEG, [&](std::size_t i) { return subida(i / 12); }), 5};
  LabGuion l(motor::Mercados{{EUR, larga}, {AUD, onda(691, mes(2021, 1))}, {SPY, onda(3000, mes(2021, 1), HORA, subida)}});
  LabGuion m(motor::Mercados{{SPY, onda(3000, mes(2021, 1), HORA, subida)}}, cinco);
  struct Caso {
    LabGuion* lab;
    Clave k;
    const char* tf;
    std::size_t ops;
    bool aprobada;
  };
  const Caso casos[] = {
      {&l, EUR, "1h", 7, false},  // 91 days: 30 x 91 / 365.25 = 7.47, so 8
      {&l, EUR, "1h", 8, true},
      {&l, AUD, "1h", 1, true},   // 10 days: at least 1
      {&l, AUD, "1h", 0, false},
      {&l, SPY, "1h", 8, false},  // buy-and-hold earns more
      {&m, SPY, "5m", 8, true},   // minute timeframes are not compared with it
  };
  for (const auto& caso : casos) {
    caso.lab->p = 0.001;
    caso.lab->guion = [&](const Llamada& ll, std::size_t) { return repartidas(ll.ta, ll.tb, caso.ops, {0.02, -0.01}); };
    Json d = c;
    d["clase"] = caso.k.clase;
    d["sim"] = caso.k.simbolo;
    d["tf"] = caso.tf;
    const Json res = caso.lab->confirmar(Json::object({{"c", d}}));
    EXPECT_EQ(res["aprobada"], caso.aprobada) << caso.k.simbolo << " " << caso.tf << " " << caso.ops;
    if (caso.k == SPY) {
      EXPECT_GT(res["confirmacion"]["mercado"].get<double>(), 100.0);
    }
  }
  const auto corto = l.tiempos(c, {AUD});
  EXPECT_EQ(corto[3] - corto[2], 10 * DIA + 1);
}

}  // namespace
