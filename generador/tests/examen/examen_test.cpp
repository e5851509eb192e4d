// The breakeven adjustment and the blind-stretch exam of a bank strategy.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "generador/generador.hpp"
#include "generador/tests/datos_prueba.hpp"
#include "pruebas/mercados.hpp"
#include "generador/tests/registro_prueba.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace {

using comun::Json;
using V = std::vector<double>;
using registro_prueba::claves;

// Which stretch a backtest covers.
enum class Tramo { eleccion, ciegas, otro };

// A genome lab over one in-memory market whose backtests hand out scripted net
// contributions, and whose test against chance gives a fixed p.
class LabGuion : public generador::LabGen {
 public:
  LabGuion(const std::string& clase, const std::string& sim)
      : LabGen(motor::Mercados{{{clase, sim}, pruebas::paseo(3000, 7)}}, std::make_shared<motor::Minutos>()),
        k_{clase, sim} {}

  motor::Tiempos t{};
  double p = 0.5;
  int corridas = 0;
  // Net contributions of a run of map `c` over `tramo` with cost multiplier `mult`.
  std::function<V(const Json& c, Tramo tramo, double mult)> guion = [](const Json&, Tramo, double) { return V{}; };

  std::vector<motor::Operacion> correr(const Json& c, const std::vector<motor::Clave>&, std::int64_t ta,
                                       std::int64_t tb, double mult, bool) override {
    ++corridas;
    const Tramo tr = ta == t[0] && tb == t[1] ? Tramo::eleccion : ta == t[1] && tb == t[2] ? Tramo::ciegas : Tramo::otro;
    const V x = guion(c, tr, mult);
    std::vector<motor::Operacion> ops;
    for (size_t i = 0; i < x.size(); ++i) {
      const std::int64_t e = ta + (tb - ta) / static_cast<std::int64_t>(x.size() + 1) * static_cast<std::int64_t>(i + 1);
      ops.push_back({e, e + 1, x[i], k_, 1, static_cast<std::int64_t>(i), x[i]});
    }
    return ops;
  }
  double azar_con(comun::Azar&, const Json&, const std::vector<motor::Clave>&, const std::vector<motor::Operacion>&,
                  std::int64_t, std::int64_t, double, std::int64_t) override {
    return p;
  }

 private:
  motor::Clave k_;
};

Json genoma(const Json& cambios = Json::object()) {
  Json g = {{"fam", "ema"}, {"p", {9, 30}},       {"filtros", Json::array()}, {"stop", 2.0}, {"barras", 24},
            {"salida", "fija"}, {"tp", 5.0}, {"be", 0},                  {"sesion", false}};
  for (auto it = cambios.begin(); it != cambios.end(); ++it) g[it.key()] = it.value();
  return g;
}

Json registro(const std::string& clase, const std::string& mercado, const Json& gen, const std::string& tf = "1h") {
  return {{"id", "G00001"},
          {"clave", "k1"},
          {"mercado", mercado},
          {"clase", clase},
          {"tf", tf},
          {"lado", 1},
          {"gen", gen},
          {"reglas", {{"entrada", "vieja"}}},
          {"eleccion", {{"ops", 1}, {"anual", 1.0}, {"pf", 1.0}, {"caida", -1.0}, {"sqn", 2.5}}},
          {"ciegas", {{"ops", 2}, {"anual", 2.0}, {"pf", 2.0}, {"caida", -2.0}, {"sqn", 1.5}}},
          {"nota", 3.25},
          {"curva", Json::array({Json::array({"2024-01-02", 1.5})})},
          {"examen", nullptr},
          {"reserva", nullptr}};
}

// n trades alternating +2 % and -1 %.
V gana(size_t n, double escala = 1.0) {
  V x(n);
  for (size_t i = 0; i < n; ++i) x[i] = (i % 2 ? -0.01 : 0.02) * escala;
  return x;
}

struct Examen : ::testing::Test {
  pruebas::DatosTemporales datos;
  std::shared_ptr<LabGuion> lab;

  void SetUp() override {
    motor::iniciar();
    generador::_LABS().clear();
  }
  void TearDown() override { generador::_LABS().clear(); }

  // The scripted lab as the cached lab of its class, and `rec` as the whole bank.
  void preparar(const Json& rec) {
    const std::string clase = rec["clase"];
    lab = std::make_shared<LabGuion>(clase, rec["mercado"].get<std::string>());
    generador::_LABS()[clase] = lab;
    generador::escribir(generador::BANCO(), Json::array({rec}));
    lab->t = generador::preparar(rec).t;
  }
  Json banco() { return comun::loads(pruebas::leer(generador::BANCO())); }
  Json resultados() { return generador::leer(generador::RESULTADOS(), Json::object()); }
  double anos(int a, int b) { return static_cast<double>(lab->t[b] - lab->t[a]) / motor::ANO; }
};

// ---------------------------------------------------------------------------
// Breakeven adjustment.

TEST(Breakeven, TechoEsElObjetivoEnVecesElRiesgoYLosCandidatosQuedanDebajo) {
  struct Caso {
    Json cambios;
    double techo;
    const char* candidatos;
  };
  const Caso casos[] = {
      {{{"tp", 5}, {"stop", 2}}, 5, "[0.5, 1, 1.5, 2, 3]"},
      {{{"tp", 2.5}, {"stop", 4}}, 2.5, "[0.5, 1, 1.5, 2]"},
      {{{"tp", 2}, {"stop", 0.5}}, 2, "[0.5, 1, 1.5]"},  // 2 would be the target itself
      {{{"tp", 0.8}, {"stop", 2}}, 0.8, "[0.5]"},
      {{{"tp", 0.5}, {"stop", 2}}, 0.5, "[0.25]"},
      {{{"tp", 0.4}, {"stop", 2}}, 0.4, "[0.2]"},
      {{{"salida", "contraria"}, {"tp", 1}}, 99, "[0.5, 1, 1.5, 2, 3]"},
      {{{"tp", nullptr}}, 99, "[0.5, 1, 1.5, 2, 3]"},
      {{{"tp", 0}}, 99, "[0.5, 1, 1.5, 2, 3]"},
      {{{"stop", 0}}, 99, "[0.5, 1, 1.5, 2, 3]"},
  };
  for (const Caso& c : casos) {
    Json g = genoma(c.cambios);
    if (g["tp"].is_null()) g.erase("tp");
    const double techo = generador::techo_breakeven(g);
    EXPECT_DOUBLE_EQ(techo, c.techo) << c.cambios;
    EXPECT_EQ(comun::dumps(generador::candidatos_breakeven(techo)), c.candidatos) << c.cambios;
  }
}

TEST_F(Examen, AdoptaElMejorDisparadorYLoGuardaEnElBancoYEnResultados) {
  // config.json ranks by "sharpe" and asks for 20 trades: the trials score by
  // "nota" with those 20.
  generador::escribir(generador::CONFIG(), {{"ranking", "sharpe"}, {"min_ops", 20}, {"ajena", 1}});
  const Json rec = registro("forex", "EURUSD", genoma({{"tp", 2}}));
  preparar(rec);
  // Without breakeven 25 trades; 1 and 1.5 tie as the best, 0.5 is worse.
  lab->guion = [](const Json& c, Tramo tr, double) -> V {
    const double be = c["gen"].value("be", 0.0);
    if (tr == Tramo::ciegas) return gana(10, 0.5);
    if (be == 0) return gana(25);
    return gana(26, be == 0.5 ? 1.0 : 2.0);
  };
  const auto res = generador::ajustar_breakeven("G00001");
  ASSERT_TRUE(res);

  Json cfg = generador::CONFIG_INICIAL();
  cfg["min_ops"] = 20;
  const double sin = generador::nota(motor::medir(gana(25), anos(0, 1)), cfg);
  const double con = generador::nota(motor::medir(gana(26, 2.0), anos(0, 1)), cfg);
  ASSERT_GT(con, sin);
  EXPECT_EQ(claves(*res), (std::vector<std::string>{"valor", "hora", "nota_sin", "nota_con"}));
  EXPECT_EQ(comun::dumps((*res)["valor"]), "1");
  EXPECT_EQ((*res)["nota_sin"], comun::py_round(sin, 3));
  EXPECT_EQ((*res)["nota_con"], comun::py_round(con, 3));

  const Json e = banco()[0];
  EXPECT_EQ(e["gen"], genoma({{"tp", 2}, {"be", 1}}));
  EXPECT_EQ(e["reglas"], generador::reglas(e["gen"], 1));
  const Json m1 = motor::medir(gana(26, 2.0), anos(0, 1));
  const Json m2 = motor::medir(gana(10, 0.5), anos(1, 2));
  EXPECT_EQ(claves(e["eleccion"]), (std::vector<std::string>{"ops", "anual", "pf", "caida", "sqn", "total", "anos"}));
  for (const char* k : {"ops", "anual", "pf", "caida", "total", "anos"}) {
    EXPECT_EQ(e["eleccion"][k], m1[k]) << k;
    EXPECT_EQ(e["ciegas"][k], m2[k]) << k;
  }
  EXPECT_EQ(e["eleccion"]["sqn"], 2.5);
  EXPECT_EQ(e["ciegas"]["sqn"], 1.5);
  EXPECT_EQ(e["nota"], rec["nota"]);
  EXPECT_EQ(e["curva"], rec["curva"]);
  EXPECT_EQ(e["breakeven_ajustado"], *res);
  EXPECT_EQ(resultados()["G00001"]["breakeven_ajustado"], *res);

  // Now the genome has a breakeven: nothing is tried again.
  const std::string antes = pruebas::leer(generador::BANCO());
  lab->corridas = 0;
  EXPECT_FALSE(generador::ajustar_breakeven("G00001"));
  EXPECT_EQ(lab->corridas, 0);
  EXPECT_EQ(pruebas::leer(generador::BANCO()), antes);
}

TEST_F(Examen, SinMejoraEstrictaSoloSeAnotaLaPrueba) {
  preparar(registro("forex", "EURUSD", genoma()));
  lab->guion = [](const Json&, Tramo, double) { return gana(40); };  // every trigger scores as without
  const std::string antes = pruebas::leer(generador::BANCO());
  EXPECT_FALSE(generador::ajustar_breakeven("G00001"));
  EXPECT_EQ(lab->corridas, 6);  // the strategy as it is, then five triggers
  EXPECT_EQ(pruebas::leer(generador::BANCO()), antes);
  const Json probado = resultados()["G00001"]["breakeven_probado"];
  EXPECT_EQ(claves(probado), (std::vector<std::string>{"mejor", "nota_sin", "nota_con", "puesto"}));
  EXPECT_EQ(comun::dumps(probado["mejor"]), "0.5");
  EXPECT_EQ(probado["nota_sin"], probado["nota_con"]);
  EXPECT_EQ(probado["puesto"], false);
}

TEST_F(Examen, SiLaEstrategiaSaleDelBancoDuranteLaPruebaNoSeGuardaNada) {
  preparar(registro("forex", "EURUSD", genoma()));
  lab->guion = [](const Json& c, Tramo tr, double) -> V {
    // The blind run of the adopted trigger comes last, just before the re-read.
    if (tr == Tramo::ciegas) generador::escribir(generador::BANCO(), Json::array());
    return gana(40, c["gen"].value("be", 0.0) == 0 ? 1.0 : 2.0);
  };
  EXPECT_FALSE(generador::ajustar_breakeven("G00001"));
  EXPECT_EQ(banco(), Json::array());
  EXPECT_FALSE(std::filesystem::exists(generador::RESULTADOS()));
}

TEST_F(Examen, NoSePruebaConBreakevenPropioArrastreOIdDesconocido) {
  for (const Json& cambios : {Json{{"be", 1}}, Json{{"salida", "arrastre"}}}) {
    preparar(registro("forex", "EURUSD", genoma(cambios)));
    lab->corridas = 0;
    EXPECT_FALSE(generador::ajustar_breakeven("G00001")) << cambios;
    EXPECT_FALSE(generador::ajustar_breakeven("G00002")) << cambios;
    EXPECT_EQ(lab->corridas, 0) << cambios;
    EXPECT_FALSE(std::filesystem::exists(generador::RESULTADOS())) << cambios;
  }
}

// ---------------------------------------------------------------------------
// Exam criteria.

generador::Examinado examinado(double anual, double doble, V r, double p = 0.001) {
  generador::Examinado x;
  x.ciegas = {{"ops", 40}, {"anual", anual}, {"pf", 2.0}, {"caida", -5.0}};
  x.doble = {{"ops", 40}, {"anual", doble}, {"pf", 1.5}, {"caida", -6.0}};
  x.r = std::move(r);
  x.p = p;
  x.robusto = {{"vecinos", 1.0}, {"por_ano", {{"2024", 3.5}}}, {"fallos", Json::array()}, {"avisos", Json::array()}};
  return x;
}

std::vector<bool> veredictos(const Json& criterios) {
  std::vector<bool> v;
  for (const Json& c : criterios) v.push_back(c[1].get<bool>());
  return v;
}

TEST(CriteriosExamen, TextosEnOrdenYUmbralesEnLaIgualdad) {
  // 10 trades give parts of 3, 3, 2, 2: the losses fall in the third part only.
  const V r = {0.01, 0.01, 0.01, 0.01, 0.01, 0.01, -0.02, -0.02, 0.01, 0.01};
  Json b = generador::bloque_examen(examinado(10, 0, r, 0.009), "4h");
  const std::vector<std::string> textos = {"30 operaciones a ciegas", "+10 %/año", "factor de beneficio 1,4",
                                           "caída menor de 25 %", "gana con costes dobles", "3 de 4 tramos positivos",
                                           "el último tramo (lo más reciente) gana", "gana a comprar y mantener",
                                           "supera al azar (p < 0.01)", "banco robusto"};
  ASSERT_EQ(b["criterios"].size(), textos.size());
  for (size_t i = 0; i < textos.size(); ++i) {
    EXPECT_TRUE(b["criterios"][i].is_array());
    EXPECT_EQ(b["criterios"][i][0], textos[i]);
  }
  EXPECT_EQ(veredictos(b["criterios"]),
            (std::vector<bool>{true, true, true, true, false, true, true, true, true, true}));
  EXPECT_EQ(b["aprobado"], false);
  EXPECT_EQ(claves(b), (std::vector<std::string>{"hora", "criterios", "aprobado", "p", "mercado", "robusto", "por_ano"}));
  EXPECT_EQ(b["robusto"], Json::parse(R"({"vecinos":1.0,"fallos":[],"avisos":[]})"));
  EXPECT_EQ(b["por_ano"], Json::parse(R"({"2024":3.5})"));

  // Everything passes; a minute timeframe has no buy-and-hold criterion but keeps the return.
  generador::Examinado x = examinado(12, 0.5, r);
  x.mercado = 30.0;
  EXPECT_EQ(generador::bloque_examen(x, "4h")["aprobado"], false);
  b = generador::bloque_examen(x, "5m");
  EXPECT_EQ(b["criterios"].size(), 9u);
  EXPECT_EQ(b["aprobado"], true);
  EXPECT_EQ(b["mercado"], 30.0);
}

TEST(CriteriosExamen, TramosDeLasOperacionesACiegas) {
  struct Caso {
    V r;
    int positivas;
    bool ultima;
  };
  const Caso casos[] = {
      {{0.1, 0.1, 0.1}, 0, false},                  // fewer than 4: nothing counts
      {{0.1, -0.1, 0.1, 0.1}, 3, true},             // one trade a part
      {{0.1, 0.1, 0.1, -1.0}, 3, false},            // a total loss is never positive
      {{0.1, 0.1, 0.1, 0.1, 0.1, -0.5, 0.2}, 3, true},  // 2, 2, 2, 1
      {{0.1, -0.5, 0.2, 0.1, 0.1, 0.1, 0.1}, 3, true},
      {{0.2, -0.1, 0.1, 0.1, 0.1, 0.1, -0.2}, 3, false},
  };
  for (const Caso& c : casos) {
    const auto [positivas, ultima] = generador::partes_ciegas(c.r);
    EXPECT_EQ(positivas, c.positivas) << ::testing::PrintToString(c.r);
    EXPECT_EQ(ultima > 0, c.ultima) << ::testing::PrintToString(c.r);
  }
  EXPECT_EQ(generador::partes_ciegas({0.1, 0.1}).second, -1.0);
}

// ---------------------------------------------------------------------------
// The exam of a bank strategy.

TEST_F(Examen, UmbralesConLabDeGuionYElMismoBloqueEnLosDosArchivos) {
  preparar(registro("forex", "EURUSD", genoma({{"be", 1}})));
  // 30 blind trades: one loss of 25 % first, then gains worth 1.4 times it.
  V ciegas(1, -0.25);
  for (int i = 0; i < 29; ++i) ciegas.push_back(0.35 / 29);
  lab->guion = [&](const Json&, Tramo tr, double mult) -> V {
    if (tr == Tramo::ciegas) return mult == 1.0 ? ciegas : gana(30);
    return gana(40);
  };
  lab->p = motor::LISTON_BUSQUEDA;
  const Json m = motor::medir(ciegas, anos(1, 2));
  ASSERT_EQ(m["ops"], 30);
  ASSERT_EQ(m["pf"], 1.4);
  ASSERT_EQ(m["caida"], -25.0);

  generador::examen("G00001");
  const Json b = banco()[0]["examen"];
  ASSERT_TRUE(b.is_object());
  EXPECT_EQ(b, resultados()["G00001"]["examen"]);
  const Json& c = b["criterios"];
  ASSERT_EQ(c.size(), 10u);
  EXPECT_EQ(c[0][1], true);   // exactly 30 trades
  EXPECT_EQ(c[2][1], true);   // profit factor exactly 1.4
  EXPECT_EQ(c[3][1], false);  // drawdown exactly -25
  EXPECT_EQ(c[7][1], true);   // forex: no buy-and-hold return to beat
  EXPECT_EQ(c[8][1], false);  // p equal to the bar
  EXPECT_EQ(b["p"], 0.01);
  EXPECT_TRUE(b["mercado"].is_null());
  EXPECT_EQ(b["aprobado"], false);
  // The rest of the record is as it was.
  EXPECT_EQ(banco()[0]["nota"], 3.25);
  EXPECT_EQ(banco()[0]["gen"], genoma({{"be", 1}}));
}

TEST_F(Examen, SinOperacionesACiegas) {
  Json rec = registro("accion", "TST", genoma({{"be", 1}}));
  rec["lado"] = -1;  // short: no buy-and-hold return even for a stock
  preparar(rec);
  lab->guion = [](const Json&, Tramo tr, double) { return tr == Tramo::ciegas ? V{} : gana(40); };
  generador::examen("G00001");
  const Json b = resultados()["G00001"]["examen"];
  EXPECT_EQ(b["p"], 1.0);
  EXPECT_EQ(b["robusto"], Json::parse(R"({"fallos":["sin operaciones"]})"));
  EXPECT_TRUE(b["por_ano"].is_null());
  EXPECT_TRUE(b["mercado"].is_null());
  EXPECT_EQ(veredictos(b["criterios"]),
            (std::vector<bool>{false, false, false, false, false, false, false, true, false, false}));
  EXPECT_EQ(b["aprobado"], false);
}

TEST_F(Examen, IdDesconocidoNoCambiaNingunArchivo) {
  preparar(registro("forex", "EURUSD", genoma()));
  lab->guion = [](const Json&, Tramo, double) { return gana(40); };
  generador::guardar_resultado("G00001", "reserva_pedida", "01/01/2026 10:00");
  const std::string b0 = pruebas::leer(generador::BANCO()), r0 = pruebas::leer(generador::RESULTADOS());
  EXPECT_THROW(generador::examen("G00002"), generador::NoEncontrada);
  EXPECT_EQ(pruebas::leer(generador::BANCO()), b0);
  EXPECT_EQ(pruebas::leer(generador::RESULTADOS()), r0);
  EXPECT_EQ(lab->corridas, 0);
}

TEST_F(Examen, UnAjusteQueFallaSeAnotaYElExamenSigue) {
  generador::escribir(generador::CONFIG(), Json::array({1}));  // not a map
  preparar(registro("forex", "EURUSD", genoma()));
  lab->guion = [](const Json&, Tramo, double) { return gana(40); };
  ::testing::internal::CaptureStdout();
  generador::examen("G00001");
  const std::string salida = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(salida.rfind("(breakeven no ajustado en G00001: TypeError: ", 0), 0u) << salida;
  EXPECT_EQ(salida.back(), '\n');
  EXPECT_EQ(std::count(salida.begin(), salida.end(), '\n'), 1);
  EXPECT_TRUE(banco()[0]["examen"].is_object());
  EXPECT_FALSE(resultados()["G00001"].contains("breakeven_probado"));
}

// The exam on real candle files, through the lab the cache builds.
TEST(ExamenReal, BancoDeMuestraConElBloqueEnLosDosArchivos) {
  pruebas::DatosTemporales datos;
  motor::iniciar();
  generador::_LABS().clear();
  pruebas::mercado_en_datos("accion", "TST", 3000);
  Json rec = registro("accion", "TST", genoma({{"salida", "arrastre"}}), "4h");
  generador::escribir(generador::BANCO(), Json::array({rec}));
  generador::examen("G00001");
  const Json b = comun::loads(pruebas::leer(generador::BANCO()))[0];
  const Json r = generador::leer(generador::RESULTADOS(), Json::object())["G00001"];
  EXPECT_EQ(b["examen"], r["examen"]);
  EXPECT_EQ(claves(r), (std::vector<std::string>{"examen"}));  // a trailing stop is not adjusted
  EXPECT_EQ(b["examen"]["criterios"].size(), 10u);
  EXPECT_TRUE(b["examen"]["mercado"].is_number());
  generador::_LABS().clear();
}

}  // namespace
