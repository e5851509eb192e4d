// Loading a strategy from the bank or the archives.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "robustez/carga.hpp"
#include "robustez/tests/apoyo.hpp"

namespace {

using apoyo::registro;
using comun::Json;
namespace fs = std::filesystem;

struct Cargar : ::testing::Test {
  apoyo::Datos datos;

  static void banco(const Json& lista) { pruebas::escribir(generador::BANCO(), comun::dumps(lista)); }
  static void archivo(const char* nombre, const std::string& lineas) {
    pruebas::escribir(generador::BASE() / nombre, lineas);
  }
  // A record marked so the test can tell where it came from.
  static Json marcado(const std::string& ident, const std::string& de) {
    Json r = registro(ident);
    r["de"] = de;
    return r;
  }
  static std::string linea(const Json& j) { return comun::dumps(j) + "\n"; }
};

TEST_F(Cargar, ElBancoAntesQueLosArchivosYProbadasAntesQueSuspendidas) {
  banco(Json::array({marcado("G00001", "banco")}));
  pruebas::escribir(generador::RESULTADOS(), R"({"G00001": {"pro": {"veredicto": "ROBUSTA"}}})");
  archivo(generador::ARCHIVO_PROBADAS, linea(marcado("G00001", "probadas")) + linea(marcado("G00002", "probadas")));
  archivo(generador::ARCHIVO_SUSPENDIDAS, linea(marcado("G00002", "suspendidas")) + linea(marcado("G00003", "suspendidas")));

  robustez::Carga c = robustez::cargar("G00001");
  EXPECT_EQ(c.b["de"], "banco");
  EXPECT_EQ(c.b["pro"]["veredicto"], "ROBUSTA");  // result block merged by the bank reader
  EXPECT_EQ(robustez::cargar("G00002").b["de"], "probadas");
  EXPECT_EQ(robustez::cargar("G00003").b["de"], "suspendidas");
}

TEST_F(Cargar, GanaLaUltimaLineaYUnaLineaRotaSeSalta) {
  Json primera = marcado("G00005", "primera"), ultima = marcado("G00005", "ultima");
  archivo(generador::ARCHIVO_SUSPENDIDAS,
          linea(primera) + "{\"id\": \"G00005\", \"cla\n" + linea(ultima) + linea(marcado("G00006", "otra")) +
              "{\"id\": \"G0");  // a line cut by a crash, at the end too
  EXPECT_EQ(robustez::cargar("G00005").b["de"], "ultima");
}

TEST_F(Cargar, ValoresPorDefectoGenomaEnTextoYCortes) {
  Json r = registro("G00007");
  r["gen"] = comun::dumps(apoyo::genoma());
  banco(Json::array({r}));
  robustez::Carga c = robustez::cargar("G00007");
  EXPECT_EQ(comun::dumps(c.cfg),
            R"({"clase": "forex", "sim": "EURUSD", "tf": "1h", "lado": 1, "tamano": "capital", "riesgo_pct": 1.0, )"
            R"("cartera": null})");
  EXPECT_EQ(c.x, apoyo::genoma());
  EXPECT_TRUE(c.b["gen"].is_string());  // the record stays as stored
  EXPECT_EQ(c.mb, (std::vector<motor::Clave>{{"forex", "EURUSD"}}));
  EXPECT_EQ((motor::Tiempos{c.ta, c.corte, c.tr, c.tb}), c.lab->tiempos(generador::dic(c.cfg, c.x), c.mb));
  EXPECT_LT(c.ta, c.corte);
  EXPECT_LT(c.corte, c.tr);
  EXPECT_LT(c.tr, c.tb);

  r["tamano"] = "riesgo";
  r["riesgo_pct"] = 2.5;
  r["cartera"] = {"EURUSD"};
  banco(Json::array({r}));
  c = robustez::cargar("G00007");
  EXPECT_EQ(c.cfg["tamano"], "riesgo");
  EXPECT_EQ(c.cfg["riesgo_pct"], 2.5);
  EXPECT_EQ(c.cfg["cartera"], Json::array({"EURUSD"}));
}

TEST_F(Cargar, NoEncontradaEsUnErrorConSuTexto) {
  banco(Json::array({registro("G00001")}));
  try {
    robustez::cargar("G00042");
    FAIL() << "no lanzó";
  } catch (const robustez::EstrategiaNoEncontrada& e) {
    EXPECT_STREQ(e.what(), "No encuentro G00042");
  }
}

// A strategy that is there but cannot run: one sentence naming it and the
// field or the market at fault, never the program's own error text.
TEST_F(Cargar, EstrategiaIlegibleDiceQueFalta) {
  const std::string danado = "El genoma de la estrategia G00009 (campo «gen») está dañado: ";
  const std::vector<std::pair<std::function<void(Json&)>, std::string>> casos = {
      {[](Json& r) { r.erase("clase"); }, "A la estrategia G00009 le falta el campo «clase»."},
      {[](Json& r) { r.erase("gen"); }, "A la estrategia G00009 le falta el campo «gen»."},
      {[](Json& r) { r["gen"].erase("stop"); }, "A la estrategia G00009 le falta el campo «stop»."},
      {[](Json& r) { r["gen"] = R"({"fam": "ema", "p": [10, 5)"; }, danado + "su texto no es un mapa JSON válido."},
      {[](Json& r) { r["gen"] = "[1, 2]"; }, danado + "su texto no es un mapa JSON válido."},
      {[](Json& r) { r["gen"] = 7; }, danado + "no es un mapa ni un texto JSON."},
      {[](Json& r) { r["mercado"] = "GBPUSD"; },
       "La estrategia G00009 opera GBPUSD (forex), que no tiene velas en los datos: descárgalo o impórtalo primero."},
  };
  for (const auto& [romper, frase] : casos) {
    Json r = registro("G00009");
    romper(r);
    banco(Json::array({r}));
    try {
      robustez::cargar("G00009");
      ADD_FAILURE() << frase;
    } catch (const robustez::EstrategiaIlegible& e) {
      EXPECT_EQ(e.what(), frase);
    }
  }
}

// Another bank folder: the strategy is looked for there (bank and archives),
// the load remembers the folder, and the default folder is left as it was.
TEST_F(Cargar, OtraCarpetaDelBanco) {
  const fs::path otra = datos.datos.ruta() / "otra";
  pruebas::escribir(otra / "banco.json", comun::dumps(Json::array({marcado("G00011", "otra")})));
  pruebas::escribir(otra / generador::ARCHIVO_PROBADAS, linea(marcado("G00012", "probadas")));
  const robustez::Carga c = robustez::cargar("G00011", generador::RutasBanco::en(otra));
  EXPECT_EQ(c.b["de"], "otra");
  EXPECT_EQ(c.banco.RESULTADOS, otra / "resultados.json");
  EXPECT_EQ(robustez::cargar("G00012", generador::RutasBanco::en(otra)).b["de"], "probadas");
  EXPECT_EQ(generador::BANCO(), rutas::BANCO() / "banco.json");
  EXPECT_THROW(robustez::cargar("G00011"), robustez::EstrategiaNoEncontrada);
}

}  // namespace
