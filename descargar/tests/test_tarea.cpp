// The download task: order of the ids, what each downloader's result leaves
// in the status file, bad arguments, and the real task process against
// stand-in sources.
#include <gtest/gtest.h>

#include "descargar/descargar.hpp"
#include "descargar/tests/con_fuente.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"
#include "tareas/tareas.hpp"

using comun::Json;
using descargar::Aviso;
using descargar::Resultado;
namespace fs = std::filesystem;

namespace {

Json estado() {
  const std::string t = pruebas::leer(descargar::ESTADO());
  return t.empty() ? Json() : comun::loads(t);
}

std::vector<std::string> claves(const Json& j) {
  std::vector<std::string> c;
  for (const auto& [k, v] : j.items()) c.push_back(k);
  return c;
}

const std::vector<std::string> CLAVES_FINALES = {"en_marcha", "total", "hechos", "actual", "errores", "inicio", "fin"};

class TareaDescarga : public ::testing::Test {
 protected:
  pruebas::DatosTemporales datos_;
};

}  // namespace

TEST_F(TareaDescarga, RunsOtherSourcesFirstAndRecordsEachIdsOutcome) {
  std::vector<std::string> llamadas;
  std::vector<Json> al_empezar;  // the status file as each downloader found it
  descargar::Descargadores d;
  d.duka_horas = [&](const std::string& sim, const std::string& clase, const Aviso& aviso) {
    llamadas.push_back("duka_horas " + sim + " " + clase);
    al_empezar.push_back(estado());
    aviso("XAUUSD 1 h · meses · 1 de 3");
    EXPECT_EQ(estado()["actual"], "XAUUSD 1 h · meses · 1 de 3");
    return Resultado(std::string("faltan 2 meses"));
  };
  d.duka_minutos = [&](const std::string& sim, const std::string&, double anos, const Aviso&) {
    llamadas.push_back("duka_minutos " + sim + " " + comun::py_repr(anos));
    al_empezar.push_back(estado());
    return Resultado(true);
  };
  d.binance = [&](const std::string& sim, const std::string& v, double anos, const Aviso&) {
    llamadas.push_back("binance " + sim + " " + v + " " + comun::py_repr(anos));
    al_empezar.push_back(estado());
    return Resultado(false);
  };
  d.yahoo = [&](const std::string& sim, const std::string& clase, const std::string& v, const Aviso&) {
    llamadas.push_back("yahoo " + sim + " " + clase + " " + v);
    al_empezar.push_back(estado());
    return Resultado(true);
  };
  ASSERT_EQ(descargar::tarea({"duka:materia:XAUUSD:1h,yahoo:etf:SPY:1d,duka:forex:EURUSD:1m,,"
                              "binance:cripto:BTCUSDT:5m,bad:id,yahoo:etf:SPY:1d",
                              "0.5"},
                             d),
            0);
  EXPECT_EQ(llamadas, (std::vector<std::string>{"yahoo SPY etf 1d", "binance BTCUSDT 5m 0.5", "yahoo SPY etf 1d",
                                                "duka_horas XAUUSD materia", "duka_minutos EURUSD 0.5"}));
  // Nothing is written before the first progress report; after each id the
  // file shows one more id done and no current text.
  EXPECT_TRUE(al_empezar[0].is_null());
  for (size_t i = 1; i < al_empezar.size(); ++i) {
    EXPECT_EQ(al_empezar[i]["hechos"], i);
    EXPECT_EQ(al_empezar[i]["actual"], "");
    EXPECT_EQ(al_empezar[i]["total"], 5);
    EXPECT_EQ(al_empezar[i]["en_marcha"], true);
  }
  const Json final = estado();
  EXPECT_EQ(claves(final), CLAVES_FINALES);
  EXPECT_EQ(final["en_marcha"], false);
  EXPECT_EQ(final["hechos"], 5);
  EXPECT_EQ(final["actual"], "");
  EXPECT_EQ(final["errores"], Json({"bad:id: identificador no válido",
                                    "BTCUSDT 5m: la fuente no respondió (se retomará la próxima vez)",
                                    "XAUUSD 1h: faltan 2 meses"}));
}

TEST_F(TareaDescarga, AnErrorBecomesOneLineCutTo160Characters) {
  descargar::Descargadores d;
  d.yahoo = [](const std::string&, const std::string&, const std::string&, const Aviso&) -> Resultado {
    std::string largo;
    for (int i = 0; i < 100; ++i) largo += "año ";
    throw comun::ValueError(largo);
  };
  ASSERT_EQ(descargar::tarea({"yahoo:etf:SPY:1d"}, d), 0);
  const std::string linea = estado()["errores"][0].get<std::string>();
  EXPECT_EQ(linea.rfind("yahoo:etf:SPY:1d: ValueError: año año", 0), 0u) << linea;
  EXPECT_EQ(comun::cortar(linea, 1000), comun::cortar(linea, 160));
  EXPECT_NE(comun::cortar(linea, 159), linea);
  EXPECT_EQ(estado()["hechos"], 1);
}

TEST_F(TareaDescarga, NoIdsWritesOnlyTheFinalRecord) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{""}}) {
    ASSERT_EQ(descargar::tarea(args), 0);
    const Json e = estado();
    EXPECT_EQ(claves(e), CLAVES_FINALES);
    EXPECT_EQ(e["en_marcha"], false);
    EXPECT_EQ(e["total"], 0);
    EXPECT_EQ(e["hechos"], 0);
    EXPECT_EQ(e["errores"], Json::array());
  }
}

TEST_F(TareaDescarga, UnusableYearsEndTheTaskBeforeAnyWrite) {
  pruebas::escribir(descargar::ESTADO(), "{\"en_marcha\": true}");
  descargar::Descargadores d;
  std::vector<double> anos;
  d.duka_minutos = [&](const std::string&, const std::string&, double a, const Aviso&) {
    anos.push_back(a);
    return Resultado(true);
  };
  for (const char* malo : {"abc", "inf", "nan", "-1", "101"}) {
    EXPECT_NE(descargar::tarea({"duka:forex:EURUSD:1m", malo}, d), 0) << malo;
    EXPECT_EQ(pruebas::leer(descargar::ESTADO()), "{\"en_marcha\": true}");
  }
  EXPECT_TRUE(anos.empty());
  ASSERT_EQ(descargar::tarea({"duka:forex:EURUSD:1m"}, d), 0);
  EXPECT_EQ(anos, std::vector<double>{2.0});
}

// ---------------------------------------------------------------------------
// The real task process.

namespace {

class TareaProceso : public ConFuente {
 protected:
  void SetUp() override {
    ConFuente::SetUp();
    const std::string b = fuente_.base();
    pruebas::poner_fuentes(
        {{"duka", b + "/datafeed/"}, {"binance_archivo", b + "/data/spot/monthly/klines/"}, {"yahoo_grafico", b}});
    tareas::EJECUTABLE = pruebas::exe_trivela();
  }
  int correr(const std::string& ids) {
    tareas::Proceso p =
        tareas::lanzar("descargar", "descargar", tareas::Args(std::vector<std::string>{ids, "0.5"}));
    const std::optional<int> rc = p.esperar(120);
    if (!rc) p.matar();
    return rc.value_or(-1000);
  }
  std::string log() const { return pruebas::leer(rutas::REGISTROS() / "descargar.log"); }
};

}  // namespace

TEST_F(TareaProceso, DownloadsEveryMarketAndKeepsTheStatusFile) {
  // Each source has one period of its market; everything else answers 404.
  std::string registro(24, '\0');
  registro[3] = 0x10;                      // 16 s after the month's start
  for (int i : {7, 11, 15, 19}) registro[i] = 5;  // open, close, low, high = 5
  registro[20] = 0x3F, registro[21] = static_cast<char>(0x80);  // volume 1.0
  fuente_.responder("/datafeed/XAUUSD/2024/00/BID_candles_hour_1.bi5", {con(200, pruebas::comprimir_lzma(registro))});
  fuente_.responder("/data/spot/monthly/klines/BTCUSDT/1h/BTCUSDT-1h-2024-01.zip",
                    {con(200, pruebas::zip_con({{"m.csv", "1704067200000,1.5,2.5,1.0,2.0,10.5,0,0,0,0,0,0\n"}}))});
  fuente_.responder(
      "/v8/finance/chart/SPY",
      {con(200, R"({"chart":{"result":[{"timestamp":[1704205800],"indicators":{"quote":[{"open":[470.5],)"
                R"("high":[473],"low":[469.25],"close":[472.65],"volume":[123]}]}}],"error":null}})")});

  ASSERT_EQ(correr("duka:materia:XAUUSD:1h,yahoo:etf:SPY:1d,,binance:cripto:BTCUSDT:1h,bad:id"), 0) << log();
  const auto peticiones = fuente_.peticiones();
  size_t ultima_otra = 0, primera_duka = peticiones.size();
  for (size_t i = 0; i < peticiones.size(); ++i) {
    if (peticiones[i].ruta.starts_with("/datafeed/"))
      primera_duka = std::min(primera_duka, i);
    else
      ultima_otra = i;
  }
  EXPECT_LT(ultima_otra, primera_duka);
  const Json e = estado();
  EXPECT_EQ(claves(e), CLAVES_FINALES);
  EXPECT_EQ(e["en_marcha"], false);
  EXPECT_EQ(e["total"], 3);
  EXPECT_EQ(e["hechos"], 3);
  EXPECT_EQ(e["actual"], "");
  EXPECT_EQ(e["errores"], Json({"bad:id: identificador no válido"}));
  EXPECT_EQ(pruebas::leer(rutas::MERCADOS() / "materia_XAUUSD.csv"), "1704067216,5,5,5,5,1.0\r\n");
  EXPECT_EQ(pruebas::leer(rutas::MERCADOS() / "cripto_BTCUSDT.csv"), "1704067200,1.5,2.5,1.0,2.0,10.5\r\n");
  const fs::path spy = rutas::MERCADOS() / "etf_Y-SPY.csv";
  EXPECT_EQ(pruebas::leer(spy), "1704205800,470.5,473,469.25,472.65,123\r\n");

  // A second run whose chart answer is not JSON leaves the file as it was.
  fuente_.responder("/v8/finance/chart/SPY", {con(200, "<html>demasiadas peticiones</html>")});
  ASSERT_EQ(correr("yahoo:etf:SPY:1d"), 0) << log();
  EXPECT_EQ(pruebas::leer(spy), "1704205800,470.5,473,469.25,472.65,123\r\n");
  const Json e2 = estado();
  ASSERT_EQ(e2["errores"].size(), 1u);
  EXPECT_EQ(e2["errores"][0].get<std::string>().rfind("yahoo:etf:SPY:1d: ValueError: ", 0), 0u) << e2.dump();
}
