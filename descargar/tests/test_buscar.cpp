// The market search against a stand-in Binance ticker list and Yahoo search.
#include <gtest/gtest.h>

#include <thread>

#include "descargar/descargar.hpp"
#include "descargar/interno.hpp"
#include "descargar/tests/con_fuente.hpp"
#include "pruebas/pruebas.hpp"

using comun::Json;
using descargar::ResultadoBusqueda;
namespace interno = descargar::interno;

namespace {

const char* TICKER = "/api/v3/ticker/price";
const char* BUSQUEDA = "/v1/finance/search";

std::string ticker() {
  Json l = Json::array();
  for (const char* s : {"ETHBTC", "BTCUSDT", "BTCEUR", "BTCUSDC", "BTCBRL", "ETHUSDT", "ETHEUR", "SOLUSDT", "XRPUSDT",
                        "ADAUSDT", "BNBUSDT", "DOGEUSDT"})
    l.push_back({{"symbol", s}, {"price", "1.00000000"}});
  return comun::dumps(l);
}

const char* QUOTES_ORO =
    R"({"explains":[],"count":3,"quotes":[
    {"exchange":"CMX","shortname":"Gold Feb 27","quoteType":"FUTURE","symbol":"GC=F","index":"quotes","score":20510.0,"typeDisp":"Futures","exchDisp":"New York Commodity Exchange","isYahooFinance":true},
    {"exchange":"PCX","shortname":"SPDR Gold Trust","longname":"SPDR Gold Trust","quoteType":"ETF","symbol":"GLD","exchDisp":"NYSEArca","isYahooFinance":true},
    {"exchange":"CCC","shortname":"Bitcoin USD","quoteType":"CRYPTOCURRENCY","symbol":"BTC-USD","exchDisp":"CCC","isYahooFinance":true}],
   "news":[],"nav":[],"lists":[],"researchReports":[],"totalTime":15})";

class Busqueda : public ConFuente {
 protected:
  void SetUp() override {
    ConFuente::SetUp();
    pruebas::poner_fuentes({{"binance_api", fuente_.base()}, {"yahoo_busqueda", fuente_.base()}});
    interno::olvidar_binance();
    fuente_.responder(TICKER, {con(200, ticker())});
  }
  size_t pedidas(const std::string& ruta) const {
    size_t n = 0;
    for (const auto& p : fuente_.peticiones()) n += p.ruta == ruta;
    return n;
  }
  std::vector<std::string> sims(const std::vector<ResultadoBusqueda>& r) const {
    std::vector<std::string> s;
    for (const auto& x : r) s.push_back(x.sim);
    return s;
  }
};

}  // namespace

TEST(BusquedaFormulario, EncodesAsAnHtmlForm) {
  EXPECT_EQ(interno::codificar_formulario("ibex 35"), "ibex+35");
  EXPECT_EQ(interno::codificar_formulario("petróleo ^GSPC/x~_.-"), "petr%C3%B3leo+%5EGSPC%2Fx~_.-");
}

TEST_F(Busqueda, ShortTextsAskNothing) {
  for (const char* q : {"a", " b ", "", "\xC2\xA0z\xE2\x80\x83"}) EXPECT_TRUE(descargar::buscar(q, {}).empty()) << q;
  EXPECT_TRUE(fuente_.peticiones().empty());
}

TEST_F(Busqueda, SpanishWordsReachCatalogueAndSearchInEnglish) {
  fuente_.responder(BUSQUEDA, {con(200, QUOTES_ORO)});
  const auto r = descargar::buscar(" Oro ", {});
  ASSERT_GE(r.size(), 4u);
  EXPECT_EQ(comun::dumps_utf8(r[0].json()),
            R"({"clase": "materia", "sim": "XAUUSD", "nombre": "Oro", "fuente": "duka", "origen": "catálogo", )"
            R"("ids": ["duka:materia:XAUUSD:1h"], "descargado": false})");
  EXPECT_EQ(fuente_.peticiones().back().consulta, "q=gold&quotesCount=12&newsCount=0");
  const ResultadoBusqueda& gc = r[r.size() - 3];
  EXPECT_EQ(gc.sim, "GC=F");
  EXPECT_EQ(gc.clase, "materia");
  EXPECT_EQ(gc.nombre, "Gold Feb 27 · New York Commodity Exchange");
  EXPECT_EQ(gc.ids, (std::vector<std::string>{"yahoo:materia:GC=F:1h", "yahoo:materia:GC=F:1d"}));
  EXPECT_EQ(r.back().origen, "Yahoo");

  EXPECT_EQ(sims(descargar::buscar("gol", {}))[0], "XAUUSD");
  descargar::buscar("ibex", {});
  EXPECT_EQ(fuente_.peticiones().back().consulta, "q=ibex+35&quotesCount=12&newsCount=0");
}

// The search without the network: the catalogue rows the full search starts
// with, and not one request.
TEST_F(Busqueda, TheLocalSearchIsTheCataloguePartAndAsksNothing) {
  fuente_.responder(BUSQUEDA, {con(200, QUOTES_ORO)});
  for (const char* q : {"oro", "bitcoin"}) {
    const size_t antes = fuente_.peticiones().size();
    bool sin_respuesta = true;
    const auto local = descargar::buscar(q, {{"materia", "XAUUSD"}}, &sin_respuesta, false);
    EXPECT_FALSE(sin_respuesta);
    ASSERT_FALSE(local.empty()) << q;
    for (const auto& x : local) EXPECT_EQ(x.origen, "catálogo") << x.sim;
    EXPECT_EQ(fuente_.peticiones().size(), antes);
    const auto todo = descargar::buscar(q, {{"materia", "XAUUSD"}});
    ASSERT_GT(todo.size(), local.size()) << q;
    for (size_t i = 0; i < local.size(); ++i) EXPECT_EQ(todo[i].json(), local[i].json()) << q;
  }
}

TEST_F(Busqueda, CryptoNamesAddBinancePairsWithoutRepeats) {
  auto r = descargar::buscar("bitcoin", {});
  ASSERT_GE(r.size(), 3u);
  EXPECT_EQ(r[0].sim, "BTCUSDT");
  EXPECT_EQ(r[0].origen, "catálogo");
  EXPECT_EQ(r[1].sim, "BTCEUR");
  EXPECT_EQ(r[1].nombre, "BTC/EUR · Binance");
  EXPECT_EQ(r[1].ids, std::vector<std::string>{"binance:cripto:BTCEUR:1h"});
  EXPECT_EQ(r[2].sim, "BTCUSDC");
  const auto todos = sims(r);
  EXPECT_EQ(std::count(todos.begin(), todos.end(), "BTCUSDT"), 1);
  for (const auto& x : descargar::buscar("btc/usdt", {})) EXPECT_NE(x.origen, "Binance") << x.sim;
  EXPECT_EQ(sims(descargar::buscar("eth-", {})), (std::vector<std::string>{"ETHEUR", "ETHUSDT"}));
  EXPECT_EQ(pedidas(TICKER), 1u);
}

TEST_F(Busqueda, YahooQuotesAndDownloadedMarks) {
  fuente_.responder(
      BUSQUEDA,
      {con(200, R"({"quotes":[
        {"quoteType":"OPTION","symbol":"AAPL270115C00100000","shortname":"opción"},
        {"quoteType":"EQUITY","shortname":"sin símbolo"},
        {"quoteType":"EQUITY","symbol":"BAD SYM","shortname":"con blanco"},
        {"quoteType":"EQUITY","symbol":"AAPL.MX","longname":"  Apple Inc.  ","exchDisp":"Mexico"},
        {"quoteType":"EQUITY","symbol":"AAPL.BA","exchDisp":""},
        {"quoteType":"MUTUALFUND","symbol":"VFIAX","shortname":"Vanguard 500","exchDisp":"Nasdaq"},
        "no es un objeto",
        {"quoteType":"EQUITY","symbol":"NUNCA"}]})")});
  const auto r = descargar::buscar("aapl", {{"accion", "Y-AAPL"}, {"etf", "VFIAX"}});
  ASSERT_EQ(sims(r), (std::vector<std::string>{"AAPL", "AAPL.MX", "AAPL.BA", "VFIAX"}));
  EXPECT_TRUE(r[0].descargado);
  EXPECT_EQ(r[0].ids, (std::vector<std::string>{"yahoo:accion:AAPL:1h", "yahoo:accion:AAPL:1d"}));
  EXPECT_FALSE(r[1].descargado);
  EXPECT_EQ(r[1].nombre, "Apple Inc. · Mexico");
  EXPECT_EQ(r[2].nombre, "AAPL.BA");
  EXPECT_EQ(r[3].clase, "etf");
  EXPECT_TRUE(r[3].descargado);
  EXPECT_FALSE(descargar::buscar("aapl", {{"etf", "AAPL"}})[0].descargado);
}

TEST_F(Busqueda, AtMostFortyResults) {
  Json q = Json::array();
  for (int i = 0; i < 50; ++i) q.push_back({{"quoteType", "EQUITY"}, {"symbol", "ZZ" + std::to_string(i)}});
  fuente_.responder(BUSQUEDA, {con(200, comun::dumps(Json{{"quotes", q}}))});
  const auto r = descargar::buscar("zz", {});
  ASSERT_EQ(r.size(), 40u);
  EXPECT_EQ(r.back().sim, "ZZ39");
}

TEST_F(Busqueda, BinanceDownIsAskedAgainAndConcurrentSearchesShareOneFetch) {
  fuente_.responder(TICKER, {con(503)});
  EXPECT_EQ(sims(descargar::buscar("bitcoin", {})), std::vector<std::string>{"BTCUSDT"});
  EXPECT_EQ(pedidas(TICKER), 2u);  // two attempts
  descargar::buscar("bitcoin", {});
  EXPECT_EQ(pedidas(TICKER), 4u);

  interno::olvidar_binance();
  pruebas::RespuestaFalsa lenta = con(200, ticker());
  lenta.retraso = 0.3;
  fuente_.responder(TICKER, {lenta});
  std::vector<std::thread> hilos;
  std::vector<size_t> tamanos(8);
  for (size_t i = 0; i < 8; ++i)
    hilos.emplace_back([&, i] { tamanos[i] = descargar::buscar("bitcoin", {}).size(); });
  for (auto& h : hilos) h.join();
  EXPECT_EQ(pedidas(TICKER), 5u);
  for (size_t n : tamanos) EXPECT_EQ(n, 3u);
}

// Without a connection the local rows come back at once: the online sources
// are not waited for, and the search says they did not answer.
TEST_F(Busqueda, SourcesThatCannotBeReachedAreNotWaitedFor) {
  std::vector<double> esperas;
  descargar::instalar_dormir([&](double s) { esperas.push_back(s); });
  const std::string cerrado = "http://127.0.0.1:" + std::to_string(pruebas::puerto_cerrado());
  pruebas::poner_fuentes({{"binance_api", cerrado}, {"yahoo_busqueda", cerrado}});
  interno::olvidar_binance();
  bool sin_respuesta = false;
  const auto r = descargar::buscar("oro", {}, &sin_respuesta);
  EXPECT_TRUE(sin_respuesta);
  EXPECT_FALSE(r.empty());
  EXPECT_TRUE(esperas.empty());
  for (const auto& x : r) EXPECT_EQ(x.origen, "catálogo") << x.sim;
  descargar::instalar_dormir([](double) {});
}
