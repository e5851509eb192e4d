// Yahoo chart histories against a stand-in chart service on 127.0.0.1:
// request addresses, adjustment, the intraday grid and failures.
#include <gtest/gtest.h>

#include "descargar/descargar.hpp"
#include "descargar/interno.hpp"
#include "descargar/tests/con_fuente.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

using comun::Json;
using pruebas::RespuestaFalsa;
namespace interno = descargar::interno;
namespace fs = std::filesystem;

namespace {

// A chart answer as the service writes it; `adj` null leaves adjclose out.
std::string grafico(const Json& ts, const Json& o, const Json& h, const Json& l, const Json& c, const Json& v,
                    const Json& adj = nullptr) {
  Json indicadores = {{"quote", Json::array({{{"volume", v}, {"open", o}, {"high", h}, {"low", l}, {"close", c}}})}};
  if (!adj.is_null()) indicadores["adjclose"] = Json::array({{{"adjclose", adj}}});
  Json serie = {{"meta", {{"currency", "USD"}, {"symbol", "SPY"}}}, {"timestamp", ts}, {"indicators", indicadores}};
  return comun::dumps(Json{{"chart", {{"result", Json::array({serie})}, {"error", nullptr}}}});
}

class YahooDescarga : public ConFuente {
 protected:
  void SetUp() override {
    ConFuente::SetUp();
    apuntar("yahoo_grafico", "");
  }
  void servir(const std::string& sim, int estado, const std::string& cuerpo) {
    fuente_.responder("/v8/finance/chart/" + sim, {con(estado, cuerpo)});
  }
  descargar::Resultado correr(const std::string& sim, const std::string& clase, const std::string& v) {
    return descargar::yahoo(sim, clase, v, [&](const std::string& l) { lineas_.push_back(l); });
  }

  std::vector<std::string> lineas_;
};

}  // namespace

TEST(YahooUrl, RequestLines) {
  EXPECT_EQ(interno::url_yahoo("https://q", "^GSPC", "1d", 1765000000),
            "https://q/v8/finance/chart/^GSPC?period1=1325376000&period2=1765000000&interval=1d&events=div,splits");
  EXPECT_EQ(interno::url_yahoo("https://q", "EURUSD=X", "1h", 0),
            "https://q/v8/finance/chart/EURUSD=X?interval=60m&range=730d");
  EXPECT_EQ(interno::url_yahoo("https://q", "SPY", "5m", 0), "https://q/v8/finance/chart/SPY?interval=5m&range=60d");
}

TEST_F(YahooDescarga, DailyIsAdjustedAndReplacesTheFile) {
  const fs::path ruta = rutas::MERCADOS() / "indice_Y-^GSPC.csv";
  pruebas::escribir(ruta, "1000,1,1,1,1,1\r\n");
  // Day 2: adjclose at half the close; day 3: close 0; day 4: null adjclose;
  // day 5: beyond the adjusted list.
  servir("^GSPC", 200,
         grafico({100, 200, 300, 400, 500}, {10.0, 20.0, 30.0, 40.0, 50.0}, {12.0, 22.0, 32, 42.0, 52.0},
                 {9.0, 18.0, 28.0, 38.0, 48.0}, {11.0, 21.0, 0, 41.0, 51.0}, {5, 6, 7, 8, 9},
                 {11.0, 10.5, 1.0, nullptr}));
  EXPECT_EQ(correr("^GSPC", "indice", "1d"), descargar::Resultado(true));
  EXPECT_EQ(lineas_, std::vector<std::string>{"^GSPC 1d"});
  EXPECT_EQ(pruebas::leer(ruta), "100,10.0,12.0,9.0,11.0,5\r\n200,10.0,11.0,9.0,10.5,6\r\n");
  const auto p = fuente_.peticiones().back();
  EXPECT_EQ(p.ruta, "/v8/finance/chart/^GSPC");
  EXPECT_EQ(p.consulta.rfind("period1=1325376000&period2=", 0), 0u) << p.consulta;
  EXPECT_NE(p.consulta.find("&interval=1d&events=div,splits"), std::string::npos) << p.consulta;
}

TEST_F(YahooDescarga, DailyWithoutAdjcloseKeepsPricesAndIntegerKinds) {
  servir("EURUSD=X", 200,
         grafico({100, 200, 300}, {100, 1.5, 2}, {101, 1.5, 2}, {99, 1.5, 2}, {100, nullptr, 0}, {nullptr, 1, 2}));
  EXPECT_EQ(correr("EURUSD=X", "forex", "1d"), descargar::Resultado(true));
  EXPECT_EQ(pruebas::leer(rutas::MERCADOS() / "forex_Y-EURUSD=X.csv"), "100,100,101,99,100,0\r\n300,2,2,2,0,2\r\n");
}

TEST_F(YahooDescarga, HourlyKeepsTheGridOfMostCandlesAndDropsTheFormingOne) {
  const int64_t ahora = static_cast<int64_t>(comun::ahora());
  const int64_t h = ahora - comun::floor_mod(ahora, 3600) - 10 * 3600;  // an hour boundary, ten hours ago
  const fs::path ruta = rutas::MERCADOS() / "accion_AAPL.csv";
  const std::string viejas = std::to_string(h - 7200) + ",1,1,1,1,1\r\n" + std::to_string(h - 5400) + ",2,2,2,2,2\r\n";
  pruebas::escribir(ruta, viejas);
  // Three candles on :30, one on :00, and the candle of the current hour (still forming).
  const int64_t forma = ahora - comun::floor_mod(ahora - 1800, 3600);
  servir("AAPL", 200,
         grafico({h + 1800, h + 3600, h + 5400, h + 9000, forma}, {1.5, 2.5, 3.5, 4.5, 5.5}, {1.5, 2.5, 3.5, 4.5, 5.5},
                 {1.5, 2.5, 3.5, 4.5, 5.5}, {1.5, 2.5, 3.5, 4.5, 5.5}, {1, 2, 3, 4, 5}));
  EXPECT_EQ(correr("AAPL", "accion", "1h"), descargar::Resultado(true));
  EXPECT_EQ(fuente_.peticiones().back().consulta, "interval=60m&range=730d");
  const std::string s = std::to_string(h + 1800), u = std::to_string(h + 5400), w = std::to_string(h + 9000);
  EXPECT_EQ(pruebas::leer(ruta), std::to_string(h - 5400) + ",2,2,2,2,2\r\n" + s + ",1.5,1.5,1.5,1.5,1\r\n" + u +
                                     ",3.5,3.5,3.5,3.5,3\r\n" + w + ",4.5,4.5,4.5,4.5,4\r\n");
}

TEST_F(YahooDescarga, NothingOrBadAnswersLeaveTheFileAlone) {
  const fs::path ruta = rutas::MERCADOS() / "etf_Y-SPY.csv";
  const descargar::Resultado no_existe(std::string("Yahoo Finance no conoce este símbolo"));
  EXPECT_EQ(correr("NOEXISTE", "etf", "1d"), no_existe);
  servir("NOEXISTE", 404, R"({"chart":{"result":null,"error":{"code":"Not Found"}}})");
  EXPECT_EQ(correr("NOEXISTE", "etf", "1d"), no_existe);
  EXPECT_FALSE(fs::exists(rutas::MERCADOS() / "etf_Y-NOEXISTE.csv"));

  pruebas::escribir(ruta, "1000,1.0,1,1,1,1\r\n");
  for (const std::string& malo :
       {std::string("<html>limit</html>"), std::string(R"({"chart":{"result":[{"indicators":{"quote":[{}]}}]}})"),
        std::string(R"({"chart":{"result":null,"error":null}})")}) {
    servir("SPY", 200, malo);
    EXPECT_THROW(correr("SPY", "etf", "1d"), comun::ErrorPy) << malo;
    EXPECT_EQ(pruebas::leer(ruta), "1000,1.0,1,1,1,1\r\n");
  }
  // No usable row: false, and the daily file stays.
  servir("SPY", 200, grafico({100}, {nullptr}, {1}, {1}, {1}, {1}));
  EXPECT_EQ(correr("SPY", "etf", "1d"), descargar::Resultado(false));
  EXPECT_EQ(pruebas::leer(ruta), "1000,1.0,1,1,1,1\r\n");
}

// Replies as the service gives them: its 404 for a symbol it does not know,
// and a range without candles, which has no "timestamp" at all.
TEST_F(YahooDescarga, UnknownSymbolsAndEmptyRangesAreNamedAsSuch) {
  servir("ZZZZQ", 404,
         R"({"chart":{"result":null,"error":{"code":"Not Found","description":"No data found, symbol may be delisted"}}})");
  EXPECT_EQ(correr("ZZZZQ", "accion", "1h"), descargar::Resultado(std::string("Yahoo Finance no conoce este símbolo")));
  const std::string vacio =
      R"({"chart":{"result":[{"meta":{"currency":"USD","symbol":"SPY","exchangeName":"PCX","instrumentType":"ETF",)"
      R"("firstTradeDate":728317800,"regularMarketTime":1765573200,"gmtoffset":-18000,"timezone":"EST",)"
      R"("exchangeTimezoneName":"America/New_York","dataGranularity":"5m","range":"60d",)"
      R"("validRanges":["1d","5d","1mo","3mo","6mo","1y","2y","5y","10y","ytd","max"]},)"
      R"("indicators":{"quote":[{}]}}],"error":null}})";
  servir("SPY", 200, vacio);
  const descargar::Resultado sin_velas(std::string("Yahoo Finance no tiene velas de este mercado en ese periodo"));
  EXPECT_EQ(correr("SPY", "etf", "5m"), sin_velas);
  EXPECT_EQ(correr("SPY", "etf", "1d"), sin_velas);
  EXPECT_TRUE(fs::is_empty(rutas::MERCADOS()));
  EXPECT_TRUE(fs::is_empty(rutas::MINUTOS()));
  // With a file already there, the hourly history keeps it, as with any
  // answer without new candles.
  pruebas::escribir(rutas::MERCADOS() / "etf_SPY.csv", "3600,1,1,1,1,1\r\n");
  EXPECT_EQ(correr("SPY", "etf", "1h"), descargar::Resultado(true));
  EXPECT_EQ(pruebas::leer(rutas::MERCADOS() / "etf_SPY.csv"), "3600,1,1,1,1,1\r\n");
}

TEST_F(YahooDescarga, AnAnswerCutShortIsAskedAgainAndNoConnectionIsSaid) {
  const std::string bueno = grafico({100}, {1.5}, {2}, {1}, {1.25}, {7});
  RespuestaFalsa cortada = con(200, bueno);
  cortada.longitud = bueno.size() + 100;
  fuente_.responder("/v8/finance/chart/SPY", {cortada, con(200, bueno)});
  EXPECT_EQ(correr("SPY", "etf", "1d"), descargar::Resultado(true));
  EXPECT_EQ(pruebas::leer(rutas::MERCADOS() / "etf_Y-SPY.csv"), "100,1.5,2,1,1.25,7\r\n");
  EXPECT_EQ(fuente_.peticiones().size(), 2u);

  pruebas::poner_fuentes({{"yahoo_grafico", "http://127.0.0.1:" + std::to_string(pruebas::puerto_cerrado())}});
  EXPECT_EQ(correr("SPY", "etf", "1d"), descargar::Resultado(std::string("Sin conexión a internet: no se pudo llegar a 127.0.0.1")));
}

// The service answers an error of its own (a range it does not serve, for
// one): the reply says what it answered, not that it did not answer.
TEST_F(YahooDescarga, AnErrorAnswerOfTheServiceIsToldAsSuch) {
  const RespuestaFalsa error = con(422, R"({"chart":{"result":null,"error":{"code":"Unprocessable Entity",)"
                                        R"("description":"5m data not available for startTime=1700000000 and )"
                                        R"(endTime=1765000000. The requested range must be within the last 60 days."}}})");
  fuente_.responder("/v8/finance/chart/SPY", {error, error, error, error});
  EXPECT_EQ(correr("SPY", "etf", "5m"),
            descargar::Resultado(std::string(
                "Yahoo respondió con el error 422 (5m data not available for startTime=1700000000 and "
                "endTime=1765000000. The requested range must be within the last 60 days.)")));
  EXPECT_TRUE(fs::is_empty(rutas::MINUTOS()));
  // A body that says nothing readable: the status alone.
  fuente_.responder("/v8/finance/chart/SPY", {con(500), con(500), con(500), con(500)});
  EXPECT_EQ(correr("SPY", "etf", "1d"), descargar::Resultado(std::string("Yahoo respondió con el error 500")));
}
