// Parameter permutation: the variants made, the sample counted and the verdict.
#include <gtest/gtest.h>

#include "robustez/spp.hpp"
#include "robustez/tests/apoyo.hpp"

namespace {

using comun::Json;

Json medidas(double anual, std::int64_t ops = 50) {
  return {{"ops", ops}, {"anual", anual}, {"pf", 2.0}, {"caida", -5.0}};
}

// Evaluations answered in call order from `respuestas` (the last call is the
// unchanged genome); mutations counted with their change counts.
struct Guion {
  std::vector<Json> respuestas;
  int llamadas = 0;
  std::vector<int> cambios;

  robustez::Ganchos ganchos() {
    robustez::Ganchos g;
    g.evaluar = [this](const Json&, std::int64_t, std::int64_t) {
      const Json m = llamadas < static_cast<int>(respuestas.size()) ? respuestas[llamadas] : medidas(5.0);
      ++llamadas;
      return robustez::Evaluacion{m, {}};
    };
    g.mutar = [this](const Json& x, std::optional<int> n) {
      cambios.push_back(n.value_or(0));
      return robustez::mutar(x, n);
    };
    return g;
  }
};

struct Spp : ::testing::Test {
  void SetUp() override { robustez::rng() = robustez::Rng(2026); }
};

TEST_F(Spp, CincoParametrosDanVeinteVecinosYLuegoMutaciones) {
  Guion s;
  const Json x = apoyo::genoma();  // two signal periods, stop, bars, target
  const std::vector<Json> v = robustez::variantes_spp(s.ganchos(), x, 30);
  ASSERT_EQ(v.size(), 30u);
  // Each neighbour moves exactly one parameter of the unchanged genome.
  Json primero = x;
  primero["p"][0] = 6;
  EXPECT_EQ(v[0], primero);
  Json ultimo = x;
  ultimo["tp"] = 2.6;
  EXPECT_EQ(v[19], ultimo);
  EXPECT_EQ(s.cambios.size(), 10u);
  for (int c : s.cambios) EXPECT_TRUE(c == 2 || c == 3) << c;

  Guion t;
  const Json r = robustez::spp(t.ganchos(), x, 0, 1, 30);
  EXPECT_EQ(t.llamadas, 31);  // 30 variants and the unchanged genome
  EXPECT_EQ(r["variantes"], 30);
}

TEST_F(Spp, TreintaParametrosLlenanSinSorteos) {
  Json x = apoyo::genoma();
  x["fam"] = "patron";
  x["p"] = {1};
  x["salida"] = "arrastre";
  for (int j = 0; j < 7; ++j)
    x["filtros"].push_back({{"t", "tendencia"}, {"n", 50}, {"lim", 30}, {"k", 2.0}, {"pct", 0.5}, {"sobre", true}});
  Guion s;
  const Json r = robustez::spp(s.ganchos(), x, 0, 1, 120);
  EXPECT_EQ(s.llamadas, 121);
  EXPECT_TRUE(s.cambios.empty());
  EXPECT_EQ(r["variantes"], 120);
  robustez::Rng nuevo(2026);
  EXPECT_EQ(robustez::rng().random(), nuevo.random());  // no draw was made
}

TEST_F(Spp, VariantesConNueveOperacionesNoCuentan) {
  Guion s;
  s.respuestas = {medidas(10.0, 9), Json(), medidas(-3.0, 10), medidas(4.0, 10), medidas(8.0)};
  const Json r = robustez::spp(s.ganchos(), apoyo::genoma(), 0, 1, 4);
  EXPECT_EQ(comun::dumps(r),
            R"({"ok": false, "variantes": 2, "ganadoras": 0.5, "mediana": 0.5, "p5": -2.65, "original": 8.0})");
}

std::vector<double> muestra(int positivos, int total, double valor = 10.0) {
  std::vector<double> a(static_cast<std::size_t>(total), -1.0);
  for (int i = 0; i < positivos; ++i) a[static_cast<std::size_t>(i)] = valor;
  return a;
}

TEST(JuicioSpp, Umbrales) {
  // 80 % above 0 passes only while the 5th percentile stays above 0.
  std::vector<double> a = muestra(80, 100);
  EXPECT_EQ(robustez::juicio_spp(a, medidas(10.0))["ganadoras"], 0.8);
  std::vector<double> todos(100, 10.0);
  EXPECT_EQ(robustez::juicio_spp(todos, medidas(10.0))["ok"], true);
  for (int i = 0; i < 20; ++i) todos[static_cast<std::size_t>(i)] = 0.5;  // still above 0: 100 % win
  EXPECT_EQ(robustez::juicio_spp(todos, medidas(10.0))["ok"], true);
  EXPECT_EQ(robustez::juicio_spp(muestra(79, 100), medidas(10.0))["ok"], false);

  // A median of exactly half the original passes, also for a negative original.
  std::vector<double> mitad(21, 5.0);
  EXPECT_EQ(robustez::juicio_spp(mitad, medidas(10.0))["ok"], true);
  EXPECT_EQ(robustez::juicio_spp(mitad, medidas(10.02))["ok"], false);
  EXPECT_EQ(robustez::juicio_spp(mitad, medidas(-8.0))["ok"], true);

  // A 5th percentile of exactly 0 fails.
  std::vector<double> cero(21, 5.0);
  cero[0] = -1.0;
  cero[1] = 0.0;
  const Json r = robustez::juicio_spp(cero, Json());
  EXPECT_EQ(r["p5"], 0.0);
  EXPECT_EQ(r["ok"], false);
  EXPECT_TRUE(r["original"].is_null());
}

TEST(JuicioSpp, PercentilYRedondeos) {
  std::vector<double> a;
  for (int i = 0; i < 21; ++i) a.push_back(i * 1.5);
  EXPECT_EQ(robustez::juicio_spp(a, Json())["p5"], 1.5);  // a(1)
  a.pop_back();
  // a(0) + 0.95 (a(1) - a(0)) in NumPy's interpolation is 1.425, which rounds up.
  EXPECT_EQ(robustez::juicio_spp(a, Json())["p5"], 1.43);
  EXPECT_EQ(robustez::juicio_spp(muestra(33, 40, 1.0), Json())["ganadoras"], 0.825);
  const Json vacio = robustez::juicio_spp({}, Json());
  EXPECT_EQ(comun::dumps(vacio),
            R"({"ok": false, "variantes": 0, "ganadoras": 0.0, "mediana": 0.0, "p5": 0.0, "original": null})");
}

}  // namespace
