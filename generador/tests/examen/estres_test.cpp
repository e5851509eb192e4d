#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "generador/tests/apoyo.hpp"
#include "generador/generador.hpp"
#include "generador/interno.hpp"

namespace {

using comun::Json;
using namespace generador;
using namespace generador::interno;
using pruebas_generador::AzarGuion;
using V = std::vector<double>;

constexpr std::int64_t TA = 0, CORTE = 70, TR = 100;

// n trades alternating +2 % and -1 % (profit factor 2, drawdown -1 %), or the reverse.
V gana(size_t n) {
  V x(n);
  for (size_t i = 0; i < n; ++i) x[i] = i % 2 ? -0.01 : 0.02;
  return x;
}
V pierde(size_t n) {
  V x(n);
  for (size_t i = 0; i < n; ++i) x[i] = i % 2 ? 0.01 : -0.02;
  return x;
}

// A lab whose backtest hands out scripted net contributions and logs its calls.
class LabGuion : public motor::Lab {
 public:
  LabGuion() : motor::Lab(motor::Mercados{}, std::make_shared<motor::Minutos>()) {}
  std::function<V(const Json& c, std::int64_t ta, std::int64_t tb, double mult)> guion;
  std::vector<Json> mapas;

  std::vector<motor::Operacion> correr(const Json& c, const std::vector<motor::Clave>&, std::int64_t ta,
                                       std::int64_t tb, double mult, bool) override {
    mapas.push_back(c);
    std::vector<motor::Operacion> ops;
    const V x = guion(c, ta, tb, mult);
    for (size_t i = 0; i < x.size(); ++i) {
      const auto t = ta + static_cast<std::int64_t>(i);
      ops.push_back({t, t + 1, x[i], {"accion", "NVDA"}, 1, static_cast<std::int64_t>(i), x[i]});
    }
    return ops;
  }
};

Json genoma_simple() {
  return Json{{"fam", "ichimoku"}, {"p", {0}},  {"filtros", Json::array()}, {"stop", 2.0}, {"barras", 24},
              {"salida", "arrastre"}, {"tp", 2.0}, {"be", 0}, {"sesion", false}};
}

Json registro(const Json& gen) {
  return Json{{"id", "G00001"}, {"mercado", "NVDA"}, {"clase", "accion"}, {"tf", "4h"}, {"lado", 1},
              {"gen", gen},     {"tamano", "riesgo"}, {"riesgo_pct", 1.0}};
}

// What the scripted lab gives: election, blind and whole span of the
// strategy, its moved variants, and its run with doubled costs.
struct Escenario {
  V eleccion = gana(40), ciegas = gana(30), base = gana(70), variantes = gana(70), costes = gana(70);
  V r = gana(70), Rs = V(70, 1.0);
  Json gen = genoma_simple();
  std::function<V()> variante;  // when set, each moved genome's trades in turn
};

struct Corrida {
  Json res;
  std::vector<Json> mapas;
};

Corrida correr_estres(const Escenario& e) {
  LabGuion lab;
  lab.guion = [&](const Json& c, std::int64_t ta, std::int64_t tb, double mult) -> V {
    if (c["gen"] != e.gen) return e.variante ? e.variante() : e.variantes;
    if (mult == 2.0) return e.costes;
    if (ta == TA && tb == TR) return e.base;
    if (ta == TA && tb == CORTE) return e.eleccion;
    if (ta == CORTE && tb == TR) return e.ciegas;
    ADD_FAILURE() << "unexpected stretch " << ta << " " << tb;
    return {};
  };
  const Json b = registro(e.gen);
  Json cfg = b;
  cfg["sim"] = b["mercado"];
  const Json c = dic(cfg, b["gen"]);
  Json res = estres(lab, b, c, {{"accion", "NVDA"}}, TA, CORTE, TR, e.r, e.Rs);
  return {res, lab.mapas};
}

std::vector<std::string> claves(const Json& m) {
  std::vector<std::string> v;
  for (auto it = m.begin(); it != m.end(); ++it) v.push_back(it.key());
  return v;
}

TEST(Estres, ResultadoCompletoConSusClavesEnOrden) {
  const Corrida k = correr_estres(Escenario{});
  const Json& m = k.res;
  using S = std::vector<std::string>;
  EXPECT_EQ(claves(m), (S{"base", "eleccion", "fuera", "sensibilidad", "costes", "sin_mejores", "racha", "veredicto",
                          "fallos"}));
  EXPECT_EQ(claves(m["base"]), (S{"ops", "neto", "pf", "caida"}));
  EXPECT_EQ(claves(m["fuera"]), (S{"ops", "neto", "pf", "caida", "cuenta", "pasa"}));
  EXPECT_EQ(claves(m["costes"]), (S{"neto", "pf", "caida", "pasa"}));
  EXPECT_EQ(claves(m["sin_mejores"]), (S{"quitadas", "neto", "pasa"}));
  EXPECT_EQ(claves(m["racha"]), (S{"ruina", "caida_peor5", "pasa"}));
  ASSERT_EQ(m["sensibilidad"].size(), 2u);
  const Json& stop = m["sensibilidad"][0];
  EXPECT_EQ(claves(stop), (S{"parametro", "valores", "media_neto", "pasa"}));
  EXPECT_EQ(stop["parametro"], "stop (ATR)");
  EXPECT_EQ(m["sensibilidad"][1]["parametro"], "tiempo máximo (velas)");
  ASSERT_EQ(stop["valores"].size(), 4u);
  EXPECT_EQ(claves(stop["valores"][0]), (S{"factor", "ops", "neto", "pf", "caida"}));
  EXPECT_EQ(comun::dumps(m["base"]), R"({"ops": 70, "neto": 40.68, "pf": 2.0, "caida": -1.0})");
  EXPECT_EQ(comun::dumps(stop["valores"][0]), R"({"factor": 0.8, "ops": 70, "neto": 40.68, "pf": 2.0, "caida": -1.0})");
  EXPECT_EQ(comun::dumps(m["sin_mejores"]), R"({"quitadas": 4, "neto": 29.97, "pasa": true})");
  EXPECT_EQ(comun::dumps(m["racha"]), R"({"ruina": 0.0, "caida_peor5": 0.0, "pasa": true})");
  EXPECT_EQ(m["veredicto"], "Pasar a demo");
  EXPECT_EQ(m["fallos"], 0);

  // Three runs of the strategy, four per parameter, then the doubled costs.
  ASSERT_EQ(k.mapas.size(), 3u + 8u + 1u);
  const Json& variante = k.mapas[3];
  EXPECT_EQ(variante["gen"]["stop"], 1.6);
  EXPECT_EQ(variante["sim"], "NVDA");
  EXPECT_EQ(variante["tamano"], "riesgo");
  EXPECT_EQ(k.mapas[10]["gen"]["barras"], 29);
}

TEST(Estres, MatrizDeVeredictos) {
  struct Caso {
    const char* nombre;
    V ciegas;
    bool variantes, costes, sin_mejores, racha;
    bool cuenta, pasa_fuera;
    int fallos;
    const char* veredicto;
  } casos[] = {
      {"todo pasa", gana(30), true, true, true, true, true, true, 0, "Pasar a demo"},
      {"29 a ciegas", gana(29), true, true, true, true, false, false, 1, "Volver al paso 2"},
      {"30 a ciegas sin ganar", V(30, 0.0), true, true, true, true, true, false, 1, "Descartar"},
      {"pierde a ciegas", pierde(30), true, true, true, true, true, false, 1, "Descartar"},
      {"tres fallos", gana(30), false, false, true, false, true, true, 3, "Descartar"},
      {"dos fallos", gana(30), true, false, false, true, true, true, 2, "Volver al paso 2"},
      {"sin contar y dos", gana(29), false, true, true, false, false, false, 3, "Descartar"},
      {"sin contar y uno", gana(29), true, true, false, true, false, false, 2, "Volver al paso 2"},
  };
  for (const auto& k : casos) {
    Escenario e;
    e.ciegas = k.ciegas;
    if (!k.variantes) e.variantes = pierde(70);
    if (!k.costes) e.costes = pierde(70);
    if (!k.sin_mejores) e.r = {0.05, -0.001};
    // Risk sizing at 1 %: a draw of -60 R leaves 40 % of the account.
    e.Rs = {k.racha ? 1.0 : -60.0};
    const Json m = correr_estres(e).res;
    EXPECT_EQ(m["fuera"]["cuenta"], k.cuenta) << k.nombre;
    EXPECT_EQ(m["fuera"]["pasa"], k.pasa_fuera) << k.nombre;
    EXPECT_EQ(m["costes"]["pasa"], k.costes) << k.nombre;
    EXPECT_EQ(m["sin_mejores"]["pasa"], k.sin_mejores) << k.nombre;
    EXPECT_EQ(m["racha"]["pasa"], k.racha) << k.nombre;
    for (const auto& s : m["sensibilidad"]) EXPECT_EQ(s["pasa"], k.variantes) << k.nombre;
    EXPECT_EQ(m["fallos"], k.fallos) << k.nombre;
    EXPECT_EQ(m["veredicto"], k.veredicto) << k.nombre;
  }
}

TEST(Estres, ReglasDeLaSensibilidad) {
  struct Caso {
    const char* nombre;
    V base, variantes;
    double media;
    bool pasa;
  } casos[] = {
      {"70 % justo", {0.1}, {0.07}, 7.0, true},
      {"por debajo del 70 %", {0.1}, {0.0699}, 6.99, false},
      {"la estrategia no gana: sin regla del 70 %", {0.5, -0.4}, {0.5, -0.4}, -10.0, true},
      {"variante sin operaciones", {0.1}, {}, -100.0, false},
      {"variante que siempre gana", {0.1}, {0.2, 0.1}, 32.0, true},
  };
  for (const auto& k : casos) {
    Escenario e;
    e.base = k.base;
    e.variantes = k.variantes;
    const Json m = correr_estres(e).res;
    for (const auto& s : m["sensibilidad"]) {
      EXPECT_EQ(s["pasa"], k.pasa) << k.nombre;
      EXPECT_EQ(s["media_neto"], k.media) << k.nombre;
    }
  }
  {
    // Four variants whose rounded results average exactly 7.0 against a base of
    // 10.0: summed one after another they would come to just under 7.0.
    Escenario e;
    e.base = {0.1};
    auto n = std::make_shared<size_t>(0);
    e.variante = [n] {
      const double x[] = {0.0799, 0.0743, 0.0652, 0.0606};
      return V{x[(*n)++ % 4]};
    };
    const Json m = correr_estres(e).res;
    ASSERT_EQ(m["sensibilidad"].size(), 2u);
    for (const auto& s : m["sensibilidad"]) {
      EXPECT_EQ(s["media_neto"], 7.0);
      EXPECT_EQ(s["pasa"], true) << s["parametro"];
    }
  }
  // A parameter none of whose moves is possible fails with no variant.
  Escenario e;
  e.gen["fam"] = "medias_triple";
  e.gen["p"] = {19, 21, 22};
  const Json m = correr_estres(e).res;
  ASSERT_EQ(m["sensibilidad"].size(), 5u);
  EXPECT_EQ(comun::dumps_utf8(m["sensibilidad"][1]),
            R"({"parametro": "parámetro 2 de la señal", "valores": [], "media_neto": 0.0, "pasa": false})");
  EXPECT_EQ(m["veredicto"], "Volver al paso 2");
}

TEST(Estres, ErroresAntesDeProbar) {
  Escenario e;
  e.r.clear();
  EXPECT_THROW(correr_estres(e), comun::ErrorPy);
  LabGuion lab;
  lab.guion = [](const Json&, std::int64_t, std::int64_t, double) { return gana(10); };
  Json b = registro(genoma_simple());
  b.erase("tf");
  const V r = gana(10);
  EXPECT_THROW(estres(lab, b, Json::object(), {}, TA, CORTE, TR, r, r), comun::ErrorPy);
  EXPECT_TRUE(lab.mapas.empty());
}

TEST(Medida, CurvaDesdeLaPrimeraOperacion) {
  EXPECT_EQ(comun::dumps(medida_de(V{})), R"({"ops": 0, "neto": -100.0, "pf": 0.0, "caida": -100.0})");
  // The curve starts at the first trade: losing 10 % first is no drawdown.
  EXPECT_EQ(comun::dumps(medida_de(V{-0.10, 0.05})), R"({"ops": 2, "neto": -5.5, "pf": 0.5, "caida": 0.0})");
  EXPECT_EQ(comun::dumps(medida_de(V{0.10, -0.05, 0.02})), R"({"ops": 3, "neto": 6.59, "pf": 2.4, "caida": -5.0})");
  EXPECT_EQ(comun::dumps(medida_de(V{0.01, 0.02})), R"({"ops": 2, "neto": 3.02, "pf": 99.0, "caida": 0.0})");
  // A trade that loses more than the account counts as losing 99 % of it.
  EXPECT_EQ(comun::dumps(medida_de(V{0.5, -1.5})), R"({"ops": 2, "neto": -98.5, "pf": 0.51, "caida": -99.0})");
}

TEST(Medida, RompeLaReglaGeneral) {
  struct Caso {
    double pf, caida, caida_base;
    bool rompe;
  } casos[] = {
      {1.2, -2.01, 0.0, true},  {1.2, -2.0, 0.0, false},  {1.2, -2.01, -0.5, true}, {1.2, -2.0, -0.5, false},
      {1.2, -24.0, -12.0, false}, {1.2, -24.01, -12.0, true}, {0.99, 0.0, -12.0, true}, {1.0, 0.0, -12.0, false},
  };
  for (const auto& k : casos) {
    const Json m{{"pf", k.pf}, {"caida", k.caida}}, base{{"pf", 2.0}, {"caida", k.caida_base}};
    EXPECT_EQ(_rompe(m, base), k.rompe) << k.pf << " " << k.caida << " " << k.caida_base;
  }
  // The profit factor is judged first: a breaking one needs no drawdown.
  EXPECT_TRUE(_rompe(Json{{"pf", 0.5}}, Json{{"caida", -1.0}}));
}

TEST(Estres, SinLasMejores) {
  const std::pair<size_t, std::int64_t> casos[] = {{1, 1}, {20, 1}, {21, 2}, {100, 5}};
  for (const auto& [n, quitadas] : casos) EXPECT_EQ(_sin_mejores(V(n, 0.01))["quitadas"], quitadas) << n;
  EXPECT_EQ(comun::dumps(_sin_mejores(V{0.05})), R"({"quitadas": 1, "neto": 0.0, "pasa": false})");
  EXPECT_EQ(comun::dumps(_sin_mejores(V{0.05, 0.01, -0.02})), R"({"quitadas": 1, "neto": -1.02, "pasa": false})");
  EXPECT_EQ(comun::dumps(_sin_mejores(V{0.05, 0.03, -0.02})), R"({"quitadas": 1, "neto": 0.94, "pasa": true})");
}

TEST(Estres, HistoriasAlAzar) {
  // Two trades a history; a draw of the first (-60 %) ruins it.
  const V r{-0.6, 0.1};
  for (const auto& [ruinas, ruina, pasa] : {std::tuple{49, 4.9, true}, std::tuple{50, 5.0, false}}) {
    AzarGuion g;
    for (int h = 0; h < 1000; ++h) {
      g.indices.push_back(h < ruinas ? 0 : 1);
      g.indices.push_back(1);
    }
    const Json m = _racha(r, r, std::nullopt, g);
    EXPECT_EQ(m["ruina"], ruina);
    EXPECT_EQ(m["pasa"], pasa);
    EXPECT_EQ(g.llamadas.size(), 2000u);
    EXPECT_EQ(g.llamadas[0], "indice(2)");
  }
  // The start counts as a peak: -10 % then +5 % is a drawdown of -10 %.
  AzarGuion g;
  for (int h = 0; h < 1000; ++h) g.indices.insert(g.indices.end(), {0, 1});
  EXPECT_EQ(comun::dumps(_racha(V{-0.10, 0.05}, V{}, std::nullopt, g)),
            R"({"ruina": 0.0, "caida_peor5": -10.0, "pasa": true})");
  // An account that falls to zero is ruined with a drawdown of -100 %.
  AzarGuion cero;
  EXPECT_EQ(comun::dumps(_racha(V{-1.5}, V{}, std::nullopt, cero)),
            R"({"ruina": 100.0, "caida_peor5": -100.0, "pasa": false})");
}

TEST(Estres, HistoriasSegunElTamano) {
  const V r{0.5}, Rs{-60.0};
  struct Caso {
    std::optional<double> riesgo;
    double ruina;
  } casos[] = {{0.01, 100.0}, {0.0, 0.0}, {std::nullopt, 0.0}};
  for (const auto& k : casos) {
    AzarGuion g;
    EXPECT_EQ(_racha(r, Rs, k.riesgo, g)["ruina"], k.ruina);
  }
}

}  // namespace
