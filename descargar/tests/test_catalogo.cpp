// The market catalogue, its tables and the check of market identifiers.
#include <gtest/gtest.h>

#include "descargar/descargar.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

using descargar::Json;

TEST(DescargaIdValido, Table) {
  struct Caso {
    std::string id;
    bool valido;
  };
  const std::vector<Caso> casos = {
      {"duka:materia:XAUUSD:1h", true},
      {"duka:forex:EURUSD:1m", true},
      {"duka:forex:EURUSD:5m", false},  // Dukascopy offers 1h and 1m
      {"yahoo:accion:AAPL:1m", false},
      {"binance:cripto:BTCUSDT:5m", true},
      {"yahoo:forex:EURUSD:1d", true},  // the class need not be one the source serves
      {"yahoo:forex:EURUSD=X:1h", true},
      {"yahoo:indice:^GSPC:1d", true},
      {"DUKA:forex:EURUSD:1h", false},
      {"duka:Forex:EURUSD:1h", false},
      {"duka:forex:EURUSD:1H", false},
      {"duka:bonos:EURUSD:1h", false},
      {"duka:forex:EURUSD:1h:x", false},
      {"duka:forex:EURUSD", false},
      {"", false},
      {":::", false},
      {"duka:forex:" + std::string(24, 'A') + ":1h", true},
      {"duka:forex:" + std::string(25, 'A') + ":1h", false},
      {"duka:forex::1h", false},
      {"duka:forex:..:1h", false},
      {"duka:forex:A..B:1h", false},
      {"duka:forex:A.B:1h", true},
      {"duka:forex:a_b-c.d:1h", true},
      {"duka:forex:A/B:1h", false},
      {"duka:forex:A\\B:1h", false},
      {"duka:forex:A B:1h", false},
      {"duka:forex:EURUSD\n:1h", false},
      {"duka:forex:EURÜSD:1h", false},
      {std::string("duka:forex:EUR\0USD:1h", 22), false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(descargar::id_valido(c.id), c.valido);
  }
  EXPECT_FALSE(descargar::SIMBOLO_OK("EURUSD\n"));
  EXPECT_TRUE(descargar::SIMBOLO_OK(".."));  // refused by id_valido alone
}

TEST(DescargaTablas, MarketsAndSizesBySource) {
  size_t mercados = 0;
  std::vector<std::string> clases;
  for (const auto& c : descargar::CATALOGO) {
    clases.emplace_back(c.clase);
    mercados += c.mercados.size();
    for (const auto& m : c.mercados) {
      SCOPED_TRACE(std::string(m.sim));
      EXPECT_TRUE(descargar::SIMBOLO_OK(m.sim));
      ASSERT_NE(descargar::velas_fuente(m.fuente), nullptr);
    }
  }
  EXPECT_EQ(clases, (std::vector<std::string>{"forex", "indice", "materia", "cripto", "etf", "accion"}));
  EXPECT_EQ(mercados, 87u);
  auto velas = [](const char* f) {
    auto* v = descargar::velas_fuente(f);
    return std::vector<std::string>(v->velas.begin(), v->velas.end());
  };
  EXPECT_EQ(velas("duka"), (std::vector<std::string>{"1h", "1m"}));
  EXPECT_EQ(velas("binance"), (std::vector<std::string>{"1h", "5m"}));
  EXPECT_EQ(velas("yahoo"), (std::vector<std::string>{"1d", "1h", "5m"}));
  EXPECT_EQ(descargar::velas_fuente("ib"), nullptr);
  EXPECT_EQ(descargar::clase_catalogo("bonos"), nullptr);
}

namespace {
std::vector<std::string> descargados(const Json& filas) {
  std::vector<std::string> v;
  for (const auto& f : filas)
    if (f["descargado"].get<bool>()) v.push_back(f["id"].get<std::string>());
  return v;
}
const Json* fila(const Json& filas, const std::string& id) {
  for (const auto& f : filas)
    if (f["id"] == id) return &f;
  return nullptr;
}
}  // namespace

TEST(DescargaCatalogo, EmptyFoldersGiveEveryRowNotDownloaded) {
  pruebas::DatosTemporales datos;
  Json filas = descargar::catalogo();
  ASSERT_EQ(filas.size(), 233u);
  EXPECT_EQ(comun::dumps_utf8(filas[0]),
            "{\"id\": \"duka:forex:EURUSD:1h\", \"clase\": \"forex\", \"sim\": \"EURUSD\", \"nombre\": \"EUR/USD\", "
            "\"fuente\": \"duka\", \"velas\": \"1h\", \"descargado\": false}");
  EXPECT_EQ(filas[1]["id"], "duka:forex:EURUSD:1m");
  EXPECT_EQ(filas[1]["nombre"], "EUR/USD");
  EXPECT_EQ(filas[232]["id"], "yahoo:accion:GS:5m");
  EXPECT_EQ((*fila(filas, "binance:cripto:BTCUSDT:1h"))["nombre"], "BTC/USDT");
  EXPECT_EQ((*fila(filas, "duka:materia:BRENTCMDUSD:1m"))["nombre"], "Petróleo Brent");
  EXPECT_EQ((*fila(filas, "yahoo:etf:SPY:1d"))["nombre"], "SPY");
  EXPECT_TRUE(descargados(filas).empty());
}

TEST(DescargaCatalogo, OnlyCsvFilesOfTheRightNameCount) {
  pruebas::DatosTemporales datos;
  for (const char* n : {"forex_EURUSD.csv", "etf_Y-SPY.csv", "forex_EURUSD.csv.tmp", "forex_EURUSD.csv.vacios",
                        "forex_EURUSD.CSV", "forex_GBPUSD.csv.123.0.tmp"})
    pruebas::escribir(rutas::MERCADOS() / n, "1,1,1,1,1,1\r\n");
  pruebas::escribir(rutas::MINUTOS() / "cripto_BTCUSDT_5m.csv", "1,1,1,1,1,1\r\n");
  pruebas::escribir(rutas::MINUTOS() / "materia_XAUUSD_1m.CSV", "");
  EXPECT_EQ(descargados(descargar::catalogo()),
            (std::vector<std::string>{"duka:forex:EURUSD:1h", "binance:cripto:BTCUSDT:5m", "yahoo:etf:SPY:1d"}));
}

TEST(DescargaCatalogo, FoldersArePooled) {
  pruebas::DatosTemporales datos;
  // A stem counts wherever it lies.
  pruebas::escribir(rutas::MINUTOS() / "forex_EURUSD.csv", "");
  pruebas::escribir(rutas::MERCADOS() / "forex_EURUSD_1m.csv", "");
  EXPECT_EQ(descargados(descargar::catalogo()),
            (std::vector<std::string>{"duka:forex:EURUSD:1h", "duka:forex:EURUSD:1m"}));
}
