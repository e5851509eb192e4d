// The per-class lab cache and the preparation of a strategy record.
#include <gtest/gtest.h>

#include "generador/banco/banco.hpp"
#include "generador/banco/archivo.hpp"
#include "generador/evaluacion/cache_labs.hpp"
#include "generador/banco/curvas.hpp"
#include "generador/banco/leer.hpp"
#include "generador/banco/escribir.hpp"
#include "generador/tests/lab_guion.hpp"
#include "pruebas/mercados.hpp"
#include "motor/motor.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

using generador::Json;
namespace fs = std::filesystem;
using motor::Clave;

namespace {

Json genoma() {
  return {{"fam", "ema"},  {"p", {9, 30}},   {"filtros", Json::array()}, {"stop", 2.0}, {"barras", 24},
          {"salida", "fija"}, {"tp", 2.0}, {"be", 0},                    {"sesion", false}};
}

Json registro(const std::string& clase, const std::string& mercado) {
  return {{"id", "G00001"}, {"clase", clase}, {"mercado", mercado}, {"tf", "1h"}, {"lado", 1}, {"gen", genoma()}};
}

struct CacheLabs : ::testing::Test {
  pruebas::DatosTemporales datos;
  void SetUp() override {
    motor::iniciar();
    generador::_LABS().clear();
    pruebas::mercado_en_datos("forex", "EURUSD", 800);
    pruebas::mercado_en_datos("forex", "GBPUSD", 800, true, 2);
    pruebas::mercado_en_datos("accion", "TST", 800);
  }
  void TearDown() override { generador::_LABS().clear(); }
};

TEST_F(CacheLabs, UnLabPorClaseYLaClaseActualEsLaUltimaPedida) {
  auto a = generador::lab_de("forex");
  auto b = generador::lab_de("accion");
  EXPECT_EQ(motor::CLASE(), "accion");
  auto c = generador::lab_de("forex");
  EXPECT_EQ(a.get(), c.get());
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(generador::_LABS().size(), 2u);
  EXPECT_EQ(motor::CLASE(), "forex");
  // Two records of one class, different markets, share the lab object.
  EXPECT_EQ(generador::preparar(registro("forex", "EURUSD")).lab.get(),
            generador::preparar(registro("forex", "GBPUSD")).lab.get());
  // The lab holds only its own class.
  for (const auto& [k, tabla] : a->ms) EXPECT_EQ(k.clase, "forex");
}

TEST_F(CacheLabs, PrepararSinTamanoRiesgoNiCartera) {
  auto p = generador::preparar(registro("forex", "EURUSD"));
  EXPECT_EQ(p.c["tamano"], "capital");
  EXPECT_DOUBLE_EQ(p.c["riesgo"].get<double>(), 0.01);
  EXPECT_TRUE(p.c["cartera"].is_null());
  EXPECT_EQ(p.c["gen"], genoma());
  ASSERT_EQ(p.mb, (std::vector<Clave>{{"forex", "EURUSD"}}));
  EXPECT_EQ(p.t, p.lab->tiempos(p.c, p.mb));
  EXPECT_LT(p.t[0], p.t[1]);
  EXPECT_LT(p.t[1], p.t[2]);
  EXPECT_LT(p.t[2], p.t[3]);

  Json b = registro("forex", "EURUSD");
  b["tamano"] = "riesgo";
  b["riesgo_pct"] = 2.5;
  EXPECT_EQ(generador::config_de(b),
            Json::parse(R"({"clase":"forex","sim":"EURUSD","tf":"1h","lado":1,"tamano":"riesgo",
                            "riesgo_pct":2.5,"cartera":null})"));
}

TEST_F(CacheLabs, CarteraEnElOrdenDelLabSinLosSimbolosSinDatos) {
  Json b = registro("forex", "EURUSD");
  b["cartera"] = {"GBPUSD", "USDJPY", "EURUSD"};
  auto p = generador::preparar(b);
  EXPECT_EQ(p.mb, (std::vector<Clave>{{"forex", "EURUSD"}, {"forex", "GBPUSD"}}));
}

TEST_F(CacheLabs, FallosYVaciado) {
  // A record without a required key.
  for (const char* k : {"clase", "mercado", "tf", "lado", "gen"}) {
    Json b = registro("forex", "EURUSD");
    b.erase(k);
    EXPECT_THROW(generador::preparar(b), comun::ErrorPy) << k;
  }
  // A market without data: no member, no cut times.
  EXPECT_THROW(generador::preparar(registro("forex", "USDJPY")), std::exception);
  // A file removed after the lab was built: the lab still holds its data.
  fs::remove(rutas::MERCADOS() / "forex_GBPUSD.csv");
  EXPECT_EQ(generador::preparar(registro("forex", "GBPUSD")).mb.size(), 1u);
  // Once the cache is emptied the next call builds a new lab over the files.
  generador::_LABS().clear();
  EXPECT_THROW(generador::preparar(registro("forex", "GBPUSD")), std::exception);
  // A lab that fails to build stores nothing and leaves the class set.
  EXPECT_EQ(motor::CLASE(), "forex");
}

TEST_F(CacheLabs, RellenarCurvasConLaCurvaDelBanco) {
  Json b = registro("forex", "EURUSD");
  b["id"] = "G00003";
  generador::escribir(generador::BANCO(), Json::array({b}));
  // The cached lab of the class is the one the filler uses.
  generador::_LABS()["forex"] = std::make_shared<lab_guion::LabGuion>("forex");
  generador::rellenar_curvas();
  Json banco = generador::leer(generador::BANCO(), nullptr);
  ASSERT_EQ(banco.size(), 1u);
  ASSERT_TRUE(banco[0].contains("curva"));
  EXPECT_FALSE(banco[0]["curva"].empty());
  EXPECT_EQ(banco[0]["curva"], generador::curva_banco(b));
}

}  // namespace
