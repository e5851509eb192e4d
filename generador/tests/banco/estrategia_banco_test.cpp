// The typed values over what a real generation run writes: every bank entry,
// genome, strategy map, sizing and the run's configuration read back to the
// same bytes.
#include <gtest/gtest.h>

#include "generador/banco/archivo.hpp"
#include "generador/banco/banco.hpp"
#include "generador/banco/escribir.hpp"
#include "generador/banco/estrategia_banco.hpp"
#include "generador/banco/leer.hpp"
#include "generador/banco/rutas_banco.hpp"
#include "generador/busqueda/generar.hpp"
#include "generador/evaluacion/cache_labs.hpp"
#include "generador/evaluacion/estrategia.hpp"
#include "generador/genoma/configuracion.hpp"
#include "generador/genoma/genoma_tipo.hpp"
#include "motor/motor.hpp"
#include "pruebas/mercados.hpp"
#include "pruebas/pruebas.hpp"

using generador::Json;

namespace {

struct CorridaReal : ::testing::Test {
  pruebas::DatosTemporales datos;
  void SetUp() override {
    motor::iniciar();
    pruebas::mercado_en_datos("accion", "TST", 4000);
  }
};

TEST_F(CorridaReal, LoQueEscribeVuelveConLosMismosBytes) {
  // Every exit, pending entries, breakeven, session close, higher timeframes
  // and a risk share of integer kind, so each shape of genome and record shows.
  const Json cfg = {{"clase", "accion"},  {"sim", "TST"},        {"tf", "1h"},          {"poblacion", 30},
                    {"generaciones", 3},  {"semilla", 5},        {"min_ops", 3},        {"min_anual", 0.0},
                    {"min_pf", 0.5},      {"max_caida", -99.0},  {"max_filtros", 2},    {"multi_tf", true},
                    {"salidas", {"fija", "arrastre", "contraria"}}, {"entradas", {"mercado", "stop", "limite"}},
                    {"tamano", "riesgo"}, {"riesgo_pct", 2}};
  generador::escribir(generador::CONFIG(), cfg);
  generador::generar({});

  const Json est = generador::leer(generador::ESTADO(), nullptr);
  ASSERT_TRUE(est["error"].is_null()) << est["error"];
  const std::string config = comun::dumps_utf8(est["config"]);
  EXPECT_EQ(comun::dumps_utf8(generador::Configuracion::leer(est["config"]).json()), config);

  const Json banco = generador::leer(generador::BANCO(), nullptr);
  ASSERT_GE(banco.size(), 3u) << "the fixture market trends up: some strategies pass the loose filters";
  for (const Json& r : banco) {
    const generador::EstrategiaBanco e = generador::EstrategiaBanco::leer(r);
    EXPECT_EQ(comun::dumps_utf8(e.json()), comun::dumps_utf8(r));
    EXPECT_EQ(comun::dumps_utf8(e.gen().json()), comun::dumps_utf8(r["gen"]));
    EXPECT_EQ(e.tamano().json(), (Json{{"tamano", "riesgo"}, {"riesgo_pct", 2}}));
    EXPECT_EQ(e.mercado(), "TST");
    const std::string c = comun::dumps_utf8(generador::dic(generador::config_de(r), r["gen"]));
    EXPECT_EQ(comun::dumps_utf8(generador::Estrategia::leer(comun::loads(c)).json()), c);
  }
}

TEST(EstrategiaBanco, CamposQueFaltanOConOtroTipo) {
  const Json r = comun::loads(R"({"id": "G00001", "mercado": "TST", "clase": "accion", "tf": "1h", "lado": -1, )"
                              R"("gen": {"fam": "rsi", "p": [14, 30], "filtros": [], "stop": 1, "barras": 6, )"
                              R"("salida": "fija", "tp": 1}})");
  const generador::EstrategiaBanco e = generador::EstrategiaBanco::leer(r);
  EXPECT_EQ(e.lado().json(), Json(-1));
  EXPECT_EQ(e.tamano().json(), (Json{{"tamano", "capital"}, {"riesgo_pct", 1.0}}));
  EXPECT_TRUE(e.cartera().is_null());
  const std::pair<const char*, const char*> casos[] = {
      {"id", "KeyError: 'id'"}, {"gen", "KeyError: 'gen'"}, {"lado", "KeyError: 'lado'"}};
  for (const auto& [k, texto] : casos) {
    Json sin = r;
    sin.erase(k);
    try {
      generador::EstrategiaBanco::leer(sin);
      ADD_FAILURE() << k;
    } catch (const comun::ErrorPy& x) {
      EXPECT_EQ(comun::texto_error(x), texto);
    }
  }
  Json mal = r;
  mal["tf"] = 60;
  EXPECT_THROW(generador::EstrategiaBanco::leer(mal), comun::ErrorPy);
}

}  // namespace
