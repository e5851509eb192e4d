// Score of a stretch's measures under each ranking.
#include <cmath>
#include <string>

#include "generador/genoma/configuracion.hpp"
#include "generador/evaluacion/medidas.hpp"
#include "generador/evaluacion/curva.hpp"
#include "generador/evaluacion/nota.hpp"
#include "generador/evaluacion/filtros_usuario.hpp"
#include "gtest/gtest.h"

namespace {

using generador::Json;

// Measures with the four keys every score reads, plus the given ones.
Json medidas(double anual, double caida, double pf, Json extra = Json::object()) {
  Json m = {{"ops", 40}, {"anual", anual}, {"pf", pf}, {"caida", caida}};
  for (const auto& [k, v] : extra.items()) m[k] = v;
  return m;
}

Json config(Json cambios) { return generador::sobre_config_inicial(cambios); }

TEST(Nota, FewTradesArePenalisedUnderEveryRanking) {
  Json m = medidas(24, -8, 0.75);
  m["ops"] = 12;
  for (const auto& r : generador::RANKINGS)
    EXPECT_DOUBLE_EQ(generador::nota(m, config({{"ranking", std::string(r.clave)}})), -8.6) << r.clave;
  EXPECT_DOUBLE_EQ(generador::nota(m, config({{"ranking", "aciertos"}})), -8.6);
  m["ops"] = 30;  // exactly the minimum: scored normally
  EXPECT_DOUBLE_EQ(generador::nota(m, config({})), 1.5);
  m["ops"] = 0;
  EXPECT_DOUBLE_EQ(generador::nota(m, config({{"min_ops", 0}})), 1.5);
  EXPECT_DOUBLE_EQ(generador::nota(m, config({{"min_ops", 0.5}})), -9.0);
}

struct Caso {
  const char* nombre;
  Json m;
  Json cfg;
  double esperado;
};

TEST(Nota, Rankings) {
  const double nan = std::nan("");
  const Caso casos[] = {
      {"base score", medidas(24, -8, 0.75), {}, 1.5},
      {"drawdown under 5 % counts as 5 %", medidas(24, -2, 0.75), {}, 2.4},
      {"profit factor of 1.5 or more leaves the ratio whole", medidas(24, -8, 1.5), {}, 3.0},
      {"NaN drawdown counts as 5 %", medidas(10, nan, 3), {}, 2.0},
      {"NaN profit factor leaves the ratio whole", medidas(10, -10, nan), {}, 1.0},
      {"ranking outside the table", medidas(24, -8, 0.75), {{"ranking", "aciertos"}}, 1.5},
      {"empty ranking", medidas(24, -8, 0.75), {{"ranking", ""}}, 1.5},
      {"null ranking", medidas(24, -8, 0.75), {{"ranking", nullptr}}, 1.5},
      {"one measure", medidas(24, -8, 0.75, {{"sharpe", 1.25}}), {{"ranking", "sharpe"}}, 1.25},
      {"null measure scores 0", medidas(24, -8, 0.75, {{"sqn", nullptr}}), {{"ranking", "sqn"}}, 0.0},
      {"absent measure scores 0", medidas(24, -8, 0.75), {{"ranking", "sortino"}}, 0.0},
      {"annual return", medidas(24, -8, 0.75), {{"ranking", "anual"}}, 24.0},
      {"profit factor capped at 10", medidas(10, -8, 14), {{"ranking", "pf"}}, 10.0},
      {"profit factor with a loss", medidas(-3, -8, 0.8), {{"ranking", "pf"}}, -0.2},
      {"profit factor above 1 with a loss", medidas(-3, -8, 2), {{"ranking", "pf"}}, 0.0},
      {"funding exam", medidas(25, -5, 2, {{"fondeo", 0.42}}), {{"ranking", "fondeo"}}, 4.5},
      {"funding exam without its score", medidas(25, -5, 2), {{"ranking", "fondeo"}}, 0.3},
      {"funding exam with a low base", medidas(10, -10, 2, {{"fondeo", nullptr}}), {{"ranking", "fondeo"}}, 0.1},
      {"default weights", medidas(24, -8, 0.75, {{"ret_dd", 1.2}, {"sqn", 2.4}, {"estabilidad", 0.81}}),
       {{"ranking", "personal"}}, (0.4 + 0.8 + 0.81) / 3},
      {"own weights, drawdown against",
       medidas(24, -12, 0.75, {{"ret_dd", 1.5}}),
       {{"ranking", "personal"}, {"pesos", {{"ret_dd", 2}, {"caida", 1}}}}, 0.2},
      {"drawdown stored positive still counts against",
       medidas(24, 12, 0.75, {{"ret_dd", 1.5}}),
       {{"ranking", "personal"}, {"pesos", {{"ret_dd", 2}, {"caida", 1}}}}, 0.2},
      {"clamped to -3", medidas(24, -120, 0.75), {{"ranking", "personal"}, {"pesos", {{"caida", 1}}}}, -3.0},
      {"negative weight rewards a low value", medidas(24, -8, 0.75, {{"ulcer", 5}}),
       {{"ranking", "personal"}, {"pesos", {{"ulcer", -1}}}}, 0.5},
      {"weights as text", medidas(100, -8, 0.75), {{"ranking", "personal"}, {"pesos", {{"anual", "2"}}}}, 2.0},
      {"only zero or unknown weights give the base", medidas(24, -8, 0.75, {{"ret_dd", 3}}),
       {{"ranking", "personal"}, {"pesos", {{"ret_dd", 0}, {"aciertos_x", 1}}}}, 1.5},
      {"keys outside the scales are ignored whatever their weight", medidas(24, -8, 0.75, {{"ret_dd", 1.5}}),
       {{"ranking", "personal"}, {"pesos", {{"ret_dd", 2}, {"otra", nullptr}, {"mas", "x"}, {"lista", Json::array()}}}},
       0.5},
      {"empty weights take the defaults", medidas(24, -8, 0.75, {{"ret_dd", 3}}),
       {{"ranking", "personal"}, {"pesos", Json::object()}}, 1.0 / 3},
  };
  for (const Caso& c : casos) {
    EXPECT_NEAR(generador::nota(c.m, config(c.cfg)), c.esperado, 1e-12) << c.nombre;
  }
}

TEST(Nota, NaNProfitFactorStaysNaN) {
  EXPECT_TRUE(std::isnan(generador::nota(medidas(5, -8, std::nan("")), config({{"ranking", "pf"}}))));
}

TEST(Nota, MissingKeysAndNonNumbersAreErrors) {
  Json m = medidas(24, -8, 0.75);
  m.erase("pf");
  EXPECT_THROW(generador::nota(m, config({})), comun::ErrorPy);
  Json cfg = config({});
  cfg.erase("min_ops");
  EXPECT_THROW(generador::nota(medidas(24, -8, 0.75), cfg), comun::ErrorPy);
  EXPECT_THROW(generador::nota(medidas(24, -8, 0.75, {{"sqn", Json::array()}}), config({{"ranking", "sqn"}})),
               comun::ErrorPy);
}

}  // namespace
