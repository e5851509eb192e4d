// The module's JSON files.
#include <gtest/gtest.h>

#include "pruebas/pruebas.hpp"
#include "traer_metatrader/traer_metatrader.hpp"

namespace tmt = traer_metatrader;
using comun::Json;

TEST(ArchivosJson, SaveWritesRawUtf8WithOneSpaceIndentAndReadsBack) {
  pruebas::CarpetaTemporal d;
  const auto p = d.ruta() / "fuentes_datos.json";
  Json v = Json::object();
  v["forex_EURUSD"] = {{"fuente", "mt5"}, {"servidor", "Broker-Demo"}, {"simbolo_bróker", "EURUSD.m"}};
  v["vacio"] = Json::object();
  tmt::_guardar(p, v);
  EXPECT_EQ(pruebas::leer(p),
            "{\n \"forex_EURUSD\": {\n  \"fuente\": \"mt5\",\n  \"servidor\": \"Broker-Demo\",\n"
            "  \"simbolo_bróker\": \"EURUSD.m\"\n },\n \"vacio\": {}\n}");
  EXPECT_EQ(tmt::_leer(p, Json()), v);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.ruta()), {}), 1);  // no temporary left
}

TEST(ArchivosJson, ReadGivesTheDefaultOnlyWhenThereIsNoJson) {
  pruebas::CarpetaTemporal d;
  const Json defecto = {{"x", 1}};
  pruebas::escribir(d.ruta() / "lista.json", "[]");
  pruebas::escribir(d.ruta() / "mala.json", "{\"a\": ");
  pruebas::escribir(d.ruta() / "latin1.json", "{\"a\": \"\xE9\"}");
  EXPECT_EQ(tmt::_leer(d.ruta() / "lista.json", defecto), Json::array());
  EXPECT_EQ(tmt::_leer(d.ruta() / "falta.json", Json::object()), Json::object());
  EXPECT_EQ(tmt::_leer(d.ruta() / "mala.json", defecto), defecto);
  EXPECT_EQ(tmt::_leer(d.ruta() / "latin1.json", defecto), defecto);
  EXPECT_EQ(tmt::_leer(d.ruta(), defecto), defecto);  // a folder
}

TEST(ArchivosJson, TablesAndPaths) {
  pruebas::DatosTemporales datos;
  EXPECT_EQ(tmt::SERVIDORES(), rutas::USUARIO() / "servidores_mt5.json");
  EXPECT_EQ(tmt::FUENTES(), rutas::USUARIO() / "fuentes_datos.json");
  EXPECT_EQ(tmt::velas_de_tf("M5"), "5m");
  EXPECT_EQ(tmt::velas_de_tf("H4"), std::nullopt);
  for (const char* s : {"US30", "us 30", "US500.cash", "NAS100", "nas 100", "USTECH", "SPX500", "DJI", "WS30m", "USA500"})
    EXPECT_TRUE(tmt::INDICES_EEUU(s)) << s;
  for (const char* s : {"#US30", "US  30", "US3", "GER40", "USDJPY", ""}) EXPECT_FALSE(tmt::INDICES_EEUU(s)) << s;
}
