// The user's minimum requirements and the distance of measures that miss them.
#include <cmath>
#include <vector>

#include "generador/genoma/configuracion.hpp"
#include "generador/evaluacion/medidas.hpp"
#include "generador/evaluacion/curva.hpp"
#include "generador/evaluacion/nota.hpp"
#include "generador/evaluacion/filtros_usuario.hpp"
#include "gtest/gtest.h"

namespace {

using generador::Falta;
using generador::Json;

Json medidas(Json ops, Json anual, Json pf, Json caida, Json extra = Json::object()) {
  Json m = {{"ops", ops}, {"anual", anual}, {"pf", pf}, {"caida", caida}};
  for (const auto& [k, v] : extra.items()) m[k] = v;
  return m;
}

struct Caso {
  const char* nombre;
  Json m, cfg;
  bool pasa;
  double distancia;
  std::vector<Falta> faltas;
};

TEST(FiltrosUsuario, PassShortfallAndDistance) {
  const double nan = std::nan("");
  const Caso casos[] = {
      {"just meets the defaults", medidas(30, 10.0, 1.3, -29.9), {}, true, 0.0, {}},
      {"drawdown exactly at the limit fails", medidas(30, 10.0, 1.3, -30.0), {}, false, 0.0,
       {{"caída máxima", -30.0, -30.0}}},
      {"all four missed, in table order", medidas(20, 6.0, 1.1, -35.0), {}, false,
       0.4 + 0.2 / 1.3 + 5.0 / 30 + 10.0 / 30,
       {{"rentabilidad anual", 6.0, 10.0}, {"factor de beneficio", 1.1, 1.3}, {"caída máxima", -35.0, -30.0},
        {"operaciones", 20, 30}}},
      {"small profit factor minimum uses the floor 0.1", medidas(30, 20.0, 0.02, -5.0), {{"min_pf", 0.05}},
       false, 0.3, {{"factor de beneficio", 0.02, 0.05}}},
      {"small annual minimum uses the floor 1", medidas(30, -0.5, 2.0, -5.0), {{"min_anual", 0.2}}, false, 0.7,
       {{"rentabilidad anual", -0.5, 0.2}}},
      {"min_sqn 0 and no sqn", medidas(30, 20.0, 2.0, -5.0, {{"sqn", nullptr}}), {{"min_sqn", 0}}, false, 0.0, {}},
      {"min_sqn 0 and absent sqn", medidas(30, 20.0, 2.0, -5.0), {{"min_sqn", 0}}, false, 0.0, {}},
      {"min_sqn 0 and negative sqn", medidas(30, 20.0, 2.0, -5.0, {{"sqn", -0.5}}), {{"min_sqn", 0}}, false, 0.0,
       {}},
      {"min_sqn 0 and sqn 0", medidas(30, 20.0, 2.0, -5.0, {{"sqn", 0.0}}), {{"min_sqn", 0}}, true, 0.0, {}},
      {"null minimum tests nothing", medidas(30, 20.0, 2.0, -5.0, {{"ret_dd", -4.0}}), {{"min_ret_dd", nullptr}},
       true, 0.0, {}},
      {"minimum given as text", medidas(30, 20.0, 2.0, -5.0, {{"ret_dd", 1.5}}), {{"min_ret_dd", "1.6"}}, false,
       0.0, {}},
      {"stability below its minimum", medidas(30, 20.0, 2.0, -5.0, {{"estabilidad", 0.4}}),
       {{"min_estabilidad", 0.5}}, false, 0.0, {}},
      {"NaN main measure fails and is not listed", medidas(30, nan, 2.0, -5.0), {}, false, 0.0, {}},
      {"NaN optional measure passes", medidas(30, 20.0, 2.0, -5.0, {{"sqn", nan}}), {{"min_sqn", 1}}, true, 0.0,
       {}},
  };
  for (const Caso& c : casos) {
    const Json cfg = generador::sobre_config_inicial(c.cfg);
    EXPECT_EQ(generador::pasa_filtros(c.m, cfg), c.pasa) << c.nombre;
    auto [d, faltas] = generador::falta_para_filtros(c.m, cfg);
    EXPECT_NEAR(d, c.distancia, 1e-12) << c.nombre;
    EXPECT_EQ(faltas, c.faltas) << c.nombre;
  }
}

TEST(FiltrosUsuario, ShortfallKeepsTheGivenValuesAndKinds) {
  auto [d, faltas] = generador::falta_para_filtros(medidas(20, 6.0, 1.1, -35.0), generador::CONFIG_INICIAL());
  EXPECT_NEAR(d, 1.0538, 1e-4);
  ASSERT_EQ(faltas.size(), 4u);
  EXPECT_TRUE(faltas[3].valor.is_number_integer());
  EXPECT_TRUE(faltas[2].requisito.is_number_float());
}

TEST(FiltrosUsuario, MissingRequirementOrBadOptionalIsAnError) {
  Json cfg = generador::CONFIG_INICIAL();
  cfg.erase("min_pf");
  EXPECT_THROW(generador::pasa_filtros(medidas(30, 20.0, 2.0, -5.0), cfg), comun::ErrorPy);
  EXPECT_THROW(generador::falta_para_filtros(medidas(30, 20.0, 2.0, -5.0), cfg), comun::ErrorPy);
  EXPECT_THROW(generador::pasa_filtros(medidas(30, 20.0, 2.0, -5.0, {{"sqn", 1.0}}),
                                       generador::sobre_config_inicial({{"min_sqn", "mucho"}})),
               comun::ErrorPy);
}

}  // namespace
