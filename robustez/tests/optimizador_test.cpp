// The optimiser, driven by scripted evaluations and mutations.
#include <gtest/gtest.h>

#include <set>

#include "robustez/optimizador.hpp"
#include "robustez/tests/apoyo.hpp"

namespace {

using comun::Json;
using robustez::Ganchos;
using robustez::optimizar;

// A genome with exactly two tunable parameters: stop and bars.
Json dos_parametros() {
  return {{"fam", "patron"}, {"p", {1}}, {"filtros", Json::array()}, {"stop", 2.0}, {"barras", 24},
          {"salida", "arrastre"}, {"tp", 0}, {"be", 0}, {"sesion", false}};
}

// Scripted evaluations: measures whose score is `puntos(x)`; every call counted.
struct Guion {
  explicit Guion(std::function<double(const Json&)> p) : puntos(std::move(p)) {}
  std::function<double(const Json&)> puntos;
  int llamadas = 0;
  std::set<std::string> claves;  // distinct genomes evaluated

  Ganchos ganchos() {
    Ganchos g;
    g.evaluar = [this](const Json& x, std::int64_t, std::int64_t) {
      ++llamadas;
      claves.insert(generador::clave(x));
      // With 100 trades, a drawdown of 5 and pf 2 the score is anual / 5.
      return robustez::Evaluacion{{{"ops", 100}, {"anual", 5 * puntos(x)}, {"pf", 2.0}, {"caida", -5.0}}, {}};
    };
    return g;
  }
};

double stop_de(const Json& x) { return x["stop"].get<double>(); }

struct Optimizar : ::testing::Test {
  void SetUp() override { robustez::rng() = robustez::Rng(2026); }
};

TEST_F(Optimizar, PresupuestoUnoDevuelveElInicio) {
  for (const char* modo : {"genetico", "rejilla"}) {
    Guion s{stop_de};
    auto r = optimizar(s.ganchos(), dos_parametros(), 0, 1, 1, modo);
    EXPECT_EQ(r.x, dos_parametros()) << modo;
    EXPECT_EQ(r.evaluadas, 1);
    EXPECT_EQ(s.llamadas, 1);
    EXPECT_DOUBLE_EQ(r.nota, 2.0);
  }
}

TEST_F(Optimizar, RejillaSobreDosParametros) {
  Guion s{stop_de};
  auto r = optimizar(s.ganchos(), dos_parametros(), 0, 1, 100, "rejilla");
  EXPECT_LE(r.evaluadas, 9);
  EXPECT_EQ(s.llamadas, r.evaluadas);
  // 0.6 and 0.8 lose, 1.25 wins and 1.6 then scales the winner: 2 × 1.25 × 1.6.
  EXPECT_DOUBLE_EQ(stop_de(r.x), 4.0);
  EXPECT_DOUBLE_EQ(r.nota, 4.0);

  Guion t{stop_de};
  EXPECT_EQ(optimizar(t.ganchos(), dos_parametros(), 0, 1, 3, "rejilla").evaluadas, 3);
  EXPECT_EQ(t.llamadas, 3);
}

TEST_F(Optimizar, UnEmpateConservaElInicio) {
  for (const char* modo : {"genetico", "rejilla"}) {
    Guion s{[](const Json&) { return 1.0; }};
    auto r = optimizar(s.ganchos(), dos_parametros(), 0, 1, 10, modo);
    EXPECT_EQ(r.x, dos_parametros()) << modo;
    EXPECT_GT(r.evaluadas, 1);
  }
}

TEST_F(Optimizar, UnaPrimeraMutacionRechazadaTerminaConUna) {
  Guion s{stop_de};
  Ganchos g = s.ganchos();
  g.mutar = [](const Json&, std::optional<int>) { return std::optional<Json>(); };
  auto r = optimizar(g, dos_parametros(), 0, 1);
  EXPECT_EQ(r.evaluadas, 1);
  EXPECT_EQ(r.x, dos_parametros());
}

TEST_F(Optimizar, SoloRejillaEligeLaRejilla) {
  for (const char* modo : {"rejilla", "genetico", "", "otro"}) {
    Guion s{stop_de};
    Ganchos g = s.ganchos();
    int mutaciones = 0;
    g.mutar = [&](const Json& x, std::optional<int>) {
      ++mutaciones;
      return robustez::mutar(x);
    };
    optimizar(g, dos_parametros(), 0, 1, 5, modo);
    EXPECT_EQ(mutaciones > 0, std::string(modo) != "rejilla") << modo;
  }
}

TEST_F(Optimizar, GeneticoHaceExactamenteCuarentaEvaluacionesDistintas) {
  Guion s{[](const Json& x) { return stop_de(x) - x["barras"].get<double>() / 10 + x["tp"].get<double>(); }};
  Json x = dos_parametros();  // stop, bars and target: no move is ever refused
  x["salida"] = "fija";
  x["tp"] = 2.0;
  auto r = optimizar(s.ganchos(), x, 0, 1);
  EXPECT_EQ(r.evaluadas, 40);
  EXPECT_EQ(s.llamadas, 40);
  EXPECT_EQ(s.claves.size(), 40u);
  EXPECT_GT(r.nota, 1.6);  // better than the start: 2 - 2.4 + 2
}

TEST_F(Optimizar, MutacionesQueSoloRepitenTerminanPorElLimite) {
  Guion s{stop_de};
  Ganchos g = s.ganchos();
  int mutaciones = 0;
  g.mutar = [&](const Json& x, std::optional<int>) {
    ++mutaciones;
    return std::optional<Json>(x);  // always a genome already evaluated
  };
  auto r = optimizar(g, dos_parametros(), 0, 1, 40);
  EXPECT_EQ(r.evaluadas, 1);
  EXPECT_EQ(mutaciones, 800);  // max(200, 20 × 40) turns without a new genome
  EXPECT_EQ(optimizar(g, dos_parametros(), 0, 1, 3).evaluadas, 1);
  EXPECT_EQ(mutaciones, 1000);  // at least 200
}

}  // namespace
