// Validation of a generator configuration: every step, the first refusal,
// and what stays normalised after a refusal.
#include <gtest/gtest.h>

#include <cmath>

#include "fondeo/fondeo.hpp"
#include "pruebas/pruebas.hpp"
#include "servidor/acciones/sanear.hpp"

using comun::Json;

namespace {

struct Caso {
  const char* nombre;
  Json cfg;
  std::optional<std::string> rechazo;
  Json esperado;  // keys that must hold these values afterwards
};

const char* MIN_SQN = "«min_sqn» tiene que ser un número.";
const char* PESOS = "Los pesos tienen que ser números.";
const char* PERSONAL = "Con el ranking a tu medida, pon peso a alguna medida.";
const char* POBLACION = "La población tiene que ser un número.";

}  // namespace

TEST(Sanear, TablaDeCasos) {
  pruebas::DatosTemporales datos;
  const Json primera = fondeo::reglas().at(0).at("id");
  const Json por_defecto = fondeo::regla_por_id("ftmo2_100k").at("id");
  const std::vector<Caso> casos = {
      {"vacia", Json::object(), std::nullopt,
       {{"min_sqn", nullptr}, {"min_ret_dd", nullptr}, {"min_estabilidad", nullptr}, {"ranking", "nota"},
        {"fondeo_regla", por_defecto}, {"pesos", nullptr}, {"entradas", {"mercado"}}, {"multi_tf", false},
        {"min_ops", 30}, {"poblacion", 150}}},
      {"minimo vacio", {{"min_sqn", ""}}, std::nullopt, {{"min_sqn", nullptr}}},
      {"minimo en texto", {{"min_sqn", " 1.5 "}, {"min_ret_dd", true}}, std::nullopt, {{"min_sqn", 1.5}, {"min_ret_dd", 1.0}}},
      {"coma decimal", {{"min_sqn", "1,5"}}, MIN_SQN, Json::object()},
      {"nan refusado", {{"min_sqn", "nan"}}, MIN_SQN, Json::object()},
      {"infinito refusado", {{"min_estabilidad", "-inf"}}, "«min_estabilidad» tiene que ser un número.", Json::object()},
      {"gana el primer rechazo", {{"min_sqn", "abc"}, {"poblacion", "xyz"}}, MIN_SQN, Json::object()},
      {"ranking desconocido", {{"ranking", "otro"}}, std::nullopt, {{"ranking", "nota"}}},
      {"ranking fondeo", {{"ranking", "fondeo"}}, std::nullopt, {{"ranking", "fondeo"}}},
      {"regla desconocida", {{"fondeo_regla", "no_existe"}}, std::nullopt, {{"fondeo_regla", primera}}},
      {"pesos limitados", {{"pesos", {{"anual", 7}, {"x", "abc"}}}}, std::nullopt, {{"pesos", {{"anual", 5.0}}}}},
      {"peso negativo", {{"pesos", {{"anual", -2}, {"sqn", 1}}}}, std::nullopt, {{"pesos", {{"anual", 0.0}, {"sqn", 1.0}}}}},
      {"peso nan da 5", {{"pesos", {{"sqn", "nan"}}}}, std::nullopt, {{"pesos", {{"sqn", 5.0}}}}},
      {"solo claves ajenas", {{"pesos", {{"x", 3}}}}, std::nullopt, {{"pesos", nullptr}}},
      {"peso de letras", {{"pesos", {{"anual", "abc"}}}}, PESOS, Json::object()},
      {"personal sin peso", {{"ranking", "personal"}, {"pesos", {{"anual", 0}}}}, PERSONAL, Json::object()},
      {"personal sin pesos", {{"ranking", "personal"}}, PERSONAL, Json::object()},
      {"personal con peso", {{"ranking", "personal"}, {"pesos", {{"anual", 1}}}}, std::nullopt, {{"pesos", {{"anual", 1.0}}}}},
      {"entradas validas", {{"entradas", {"stop", "limite"}}}, std::nullopt, {{"entradas", {"stop", "limite"}}}},
      {"entrada ajena", {{"entradas", {"stop", "otra", "stop"}}}, std::nullopt, {{"entradas", {"stop", "stop"}}}},
      {"entradas vacias", {{"entradas", Json::array()}}, std::nullopt, {{"entradas", {"mercado"}}}},
      {"entradas ajenas", {{"entradas", {"x", "y"}}}, std::nullopt, {{"entradas", {"mercado"}}}},
      {"entradas texto", {{"entradas", "stop"}}, std::nullopt, {{"entradas", {"mercado"}}}},
      {"entradas mapa", {{"entradas", {{"limite", 1}}}}, std::nullopt, {{"entradas", {"limite"}}}},
      {"multi_tf", {{"multi_tf", "si"}}, std::nullopt, {{"multi_tf", true}}},
      {"min_ops bajo", {{"min_ops", 10}}, std::nullopt, {{"min_ops", 30}}},
      {"min_ops decimal", {{"min_ops", 45.9}}, std::nullopt, {{"min_ops", 45}}},
      {"min_ops letras", {{"min_ops", "abc"}}, std::nullopt, {{"min_ops", 30}}},
      {"min_ops enorme", {{"min_ops", 1e300}}, std::nullopt, {{"min_ops", INT64_MAX}}},
      {"poblacion cero", {{"poblacion", 0}}, std::nullopt, {{"poblacion", 150}}},
      {"poblacion baja", {{"poblacion", 10}}, std::nullopt, {{"poblacion", 20}}},
      {"poblacion alta", {{"poblacion", 1000}}, std::nullopt, {{"poblacion", 400}}},
      {"poblacion enorme", {{"poblacion", "99999999999999999999999"}}, std::nullopt, {{"poblacion", 400}}},
      {"poblacion texto", {{"poblacion", " 200 "}}, std::nullopt, {{"poblacion", 200}}},
      {"poblacion letras", {{"poblacion", "abc"}}, POBLACION, Json::object()},
      {"poblacion con punto", {{"poblacion", "200.0"}}, POBLACION, Json::object()},
      {"poblacion infinita", {{"poblacion", HUGE_VAL}}, POBLACION, Json::object()},
      // After a refusal for the population the earlier steps stay applied.
      {"normalizado tras rechazo",
       {{"min_ops", 10}, {"entradas", Json::array()}, {"ranking", "x"}, {"poblacion", "abc"}},
       POBLACION,
       {{"min_ops", 30}, {"entradas", {"mercado"}}, {"ranking", "nota"}, {"min_sqn", nullptr}, {"multi_tf", false}}},
  };
  for (const auto& c : casos) {
    Json cfg = c.cfg;
    EXPECT_EQ(servidor::sanear(cfg), c.rechazo) << c.nombre;
    for (const auto& [k, v] : c.esperado.items()) EXPECT_EQ(cfg[k], v) << c.nombre << " " << k;
    // An accepted configuration holds only finite numbers.
    if (!c.rechazo)
      for (const auto& [k, v] : cfg.items())
      if (v.is_number_float()) {
        EXPECT_TRUE(std::isfinite(v.get<double>())) << c.nombre << " " << k;
      }
  }
}

TEST(Sanear, FallosQueSalen) {
  pruebas::DatosTemporales datos;
  Json pesos_lista = {{"pesos", {1, 2}}};
  EXPECT_THROW(servidor::sanear(pesos_lista), comun::ErrorPy);
  Json entradas_numero = {{"entradas", 3}};
  EXPECT_THROW(servidor::sanear(entradas_numero), comun::ErrorPy);
  Json entradas_cero = {{"entradas", 0}};
  EXPECT_EQ(servidor::sanear(entradas_cero), std::nullopt);
  EXPECT_EQ(entradas_cero["entradas"], Json({"mercado"}));
}
