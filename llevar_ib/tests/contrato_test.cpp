// What the robot's blocks are computed from: contracts, the data source of a
// candle file, the exportability test, candle plans, history and client ids.
#include <gtest/gtest.h>

#include <set>

#include "generador/generador.hpp"
#include "llevar_ib/llevar_ib.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"

namespace {

using comun::Json;
namespace ib = llevar_ib;

TEST(IbContrato, ContratoPorDefectoDeCadaClase) {
  const struct {
    const char *clase, *mercado, *literal;
  } casos[] = {
      {"forex", "EURUSD", "{'tipo': 'CASH', 'simbolo': 'EUR', 'bolsa': 'IDEALPRO', 'moneda': 'USD', 'paso': 1, 'tick': 5e-05}"},
      {"forex", "Y-GBPJPY", "{'tipo': 'CASH', 'simbolo': 'GBP', 'bolsa': 'IDEALPRO', 'moneda': 'JPY', 'paso': 1, 'tick': 5e-05}"},
      {"forex", "EUR", "{'tipo': 'CASH', 'simbolo': 'EUR', 'bolsa': 'IDEALPRO', 'moneda': 'USD', 'paso': 1, 'tick': 5e-05}"},
      {"cripto", "BTCUSDT", "{'tipo': 'CRYPTO', 'simbolo': 'BTC', 'bolsa': 'PAXOS', 'moneda': 'USD', 'paso': 0.0001, 'tick': 0.01}"},
      {"cripto", "BTCUSD", "{'tipo': 'CRYPTO', 'simbolo': 'BTC', 'bolsa': 'PAXOS', 'moneda': 'USD', 'paso': 0.0001, 'tick': 0.01}"},
      {"indice", "USA500IDXUSD", "{'tipo': 'CFD', 'simbolo': 'IBUS500', 'bolsa': 'SMART', 'moneda': 'USD', 'paso': 1, 'tick': 0.1}"},
      {"indice", "USATECHIDXUSD", "{'tipo': 'CFD', 'simbolo': 'IBUST100', 'bolsa': 'SMART', 'moneda': 'USD', 'paso': 1, 'tick': 0.1}"},
      {"indice", "USA30IDXUSD", "{'tipo': 'CFD', 'simbolo': 'IBUS30', 'bolsa': 'SMART', 'moneda': 'USD', 'paso': 1, 'tick': 0.1}"},
      {"indice", "DEUIDXEUR", "{'tipo': 'CFD', 'simbolo': 'IBDE40', 'bolsa': 'SMART', 'moneda': 'EUR', 'paso': 1, 'tick': 0.1}"},
      {"indice", "JPNIDXJPY", "{'tipo': 'CFD', 'simbolo': 'JPNIDXJPY', 'bolsa': 'SMART', 'moneda': 'USD', 'paso': 1, 'tick': 0.1}"},
      {"materia", "XAUUSD", "{'tipo': 'CMDTY', 'simbolo': 'XAUUSD', 'bolsa': 'SMART', 'moneda': 'USD', 'paso': 1, 'tick': 0.01}"},
      {"materia", "LIGHTCMDUSD",
       "{'tipo': 'FUT', 'simbolo': 'LIGHTCMDUSD', 'bolsa': '', 'moneda': 'USD', 'vencimiento': '', 'paso': 1, 'tick': 0.01}"},
      {"accion", "Y-AAPL", "{'tipo': 'STK', 'simbolo': 'AAPL', 'bolsa': 'SMART', 'moneda': 'USD', 'paso': 1, 'tick': 0.01}"},
      {"etf", "SPY-IB", "{'tipo': 'STK', 'simbolo': 'SPY', 'bolsa': 'SMART', 'moneda': 'USD', 'paso': 1, 'tick': 0.01}"},
      {"bono", "Y-XYZ-IB", "{'tipo': 'STK', 'simbolo': 'XYZ', 'bolsa': 'SMART', 'moneda': 'USD', 'paso': 1, 'tick': 0.01}"},
      // A "-MT5" suffix is not a source suffix the contract knows.
      {"cripto", "BTCUSD-MT5", "{'tipo': 'CRYPTO', 'simbolo': 'BTCUSD-MT5', 'bolsa': 'PAXOS', 'moneda': 'USD', 'paso': 0.0001, 'tick': 0.01}"},
  };
  for (const auto& c : casos) EXPECT_EQ(comun::py_str(ib::contrato(c.clase, c.mercado)), c.literal) << c.mercado;
}

TEST(IbContrato, TablasDelNucleoYDeBarras) {
  std::set<std::string> catalogo, nucleo;
  for (const auto& f : generador::FILTROS) catalogo.insert(std::string(f.clave));
  for (auto t : ib::FILTROS_NUCLEO) nucleo.insert(std::string(t));
  EXPECT_EQ(nucleo, catalogo);
  EXPECT_EQ(ib::barra("5m"), "5 mins");
  EXPECT_EQ(ib::barra("30m"), "30 mins");
  EXPECT_EQ(ib::barra("1h"), std::nullopt);
  EXPECT_EQ(ib::barra("1d"), std::nullopt);
}

Json genoma(const char* fam, Json filtros = Json::array()) {
  return Json{{"fam", fam}, {"p", {14, 30}}, {"filtros", std::move(filtros)}, {"stop", 2},
              {"barras", 24}, {"salida", "fija"}, {"tp", 0}, {"be", 0}, {"sesion", false}};
}

TEST(IbContrato, Exportable) {
  using R = std::pair<bool, std::string>;
  EXPECT_EQ(ib::exportable(Json{{"gen", genoma("rsi")}}), R(true, ""));
  EXPECT_EQ(ib::exportable(Json{{"gen", genoma("patron")}}), R(true, ""));
  Json sin_filtros = genoma("vwap");
  sin_filtros.erase("filtros");
  EXPECT_EQ(ib::exportable(Json{{"gen", sin_filtros}}), R(true, ""));
  EXPECT_EQ(ib::exportable(Json{{"gen", genoma("giro")}}), R(false, "la señal «giro» no se puede exportar"));
  Json numero = genoma("rsi");
  numero["fam"] = 7;
  EXPECT_EQ(ib::exportable(Json{{"gen", numero}}), R(false, "la señal «7» no se puede exportar"));
  const Json filtros = Json::array({{{"t", "adx"}, {"n", 14}, {"lim", 20}}, {{"t", "luna"}}, {{"t", "marea"}}});
  EXPECT_EQ(ib::exportable(Json{{"gen", genoma("rsi", filtros)}}),
            R(false, "el filtro «luna» todavía no se exporta a Interactive Brokers"));

  EXPECT_THROW(ib::exportable(Json{{"id", "G00001"}}), comun::ErrorPy);
  EXPECT_THROW(ib::exportable(Json{{"gen", Json{{"p", Json::array()}}}}), comun::ErrorPy);
  EXPECT_THROW(ib::exportable(Json{{"gen", genoma("rsi", Json::array({{{"n", 3}}}))}}), comun::ErrorPy);
}

class IbFuentes : public ::testing::Test {
 protected:
  void fuentes(const std::string& texto) { pruebas::escribir(rutas::USUARIO() / "fuentes_datos.json", texto); }
  pruebas::DatosTemporales datos;
};

TEST_F(IbFuentes, FuenteDeLaVelasDelMercado) {
  EXPECT_EQ(ib::fuente_de("accion", "AAPL"), std::nullopt);  // no file
  fuentes("{\"accion_AAPL\": ");
  EXPECT_EQ(ib::fuente_de("accion", "AAPL"), std::nullopt);
  fuentes(R"({"accion_AAPL": {"fuente": "ib", "conId": 265598, "tipo": "STK"}, "forex_EURUSD": {"fuente": "mt5"},
              "etf_SPY": {}, "etf_QQQ": ["ib"], "etf_IWM": {"conId": 1}, "etf_DIA": {"fuente": 3}})");
  EXPECT_EQ(ib::fuente_de("accion", "AAPL"), "ib");
  EXPECT_EQ(ib::fuente_de("forex", "EURUSD"), "mt5");
  for (const char* m : {"SPY", "QQQ", "IWM", "DIA", "GLD"}) EXPECT_EQ(ib::fuente_de("etf", m), std::nullopt) << m;
  fuentes("[1, 2]");
  EXPECT_EQ(ib::fuente_de("accion", "AAPL"), std::nullopt);
}

TEST_F(IbFuentes, PlanDeVelas) {
  fuentes(R"({"accion_MSFT": {"fuente": "ib"}, "accion_Y-MSFT": {"fuente": "ib"}})");
  using P = ib::PlanVelas;
  const struct {
    const char *clase, *mercado, *tf;
    P plan;
  } casos[] = {
      {"forex", "EURUSD", "1h", {"hora", "1 hour", false, false}},
      {"forex", "EURUSD", "1d", {"hora", "1 hour", false, false}},
      {"accion", "AAPL", "4h", {"bolsa_1h", "30 mins", true, true}},
      {"accion", "AAPL", "1h", {"bolsa_1h", "30 mins", true, true}},
      {"accion", "MSFT", "4h", {"hora", "1 hour", false, false}},
      {"etf", "Y-SPY", "1d", {"dia", "1 day", true, true}},
      {"accion", "Y-MSFT", "1d", {"dia", "1 day", true, true}},
      {"cripto", "Y-BTCUSDT", "1d", {"dia", "1 day", false, false}},
      {"accion", "AAPL", "15m", {"minutos", "15 mins", true, true}},
      {"forex", "EURUSD", "15m", {"minutos", "15 mins", false, false}},
      {"accion", "MSFT", "1m", {"minutos", "1 min", false, false}},
  };
  for (const auto& c : casos)
    EXPECT_EQ(ib::_velas(Json{{"clase", c.clase}, {"mercado", c.mercado}, {"tf", c.tf}}), c.plan)
        << c.clase << " " << c.mercado << " " << c.tf;
  EXPECT_THROW(ib::_velas(Json{{"clase", "forex"}, {"mercado", "EURUSD"}}), comun::ErrorPy);
}

TEST(IbContrato, HistoriaBase) {
  using P = ib::PlanVelas;
  const struct {
    int64_t necesarias;
    const char* tf;
    P plan;
    int64_t base;
  } casos[] = {
      {1000, "1h", {"hora", "1 hour", false, false}, 1650},
      {1000, "4h", {"bolsa_1h", "30 mins", true, true}, 10175},
      {1000, "1h", {"bolsa_1h", "30 mins", true, true}, 2978},
      {1000, "1d", {"hora", "1 hour", false, false}, 37300},
      {1000, "1d", {"dia", "1 day", true, true}, 1650},
      {1000, "15m", {"minutos", "15 mins", true, true}, 1650},
      {3000, "1h", {"hora", "1 hour", false, false}, 3450},  // 3300 + 50 + 100
  };
  for (const auto& c : casos) EXPECT_EQ(ib::historia_base(c.necesarias, c.tf, c.plan), c.base) << c.tf;
  EXPECT_THROW(ib::historia_base(1000, "2h", {"hora", "1 hour", false, false}), comun::ErrorPy);
}

TEST(IbContrato, IdDeCliente) {
  EXPECT_EQ(ib::cliente("G00123", 0), 223);
  EXPECT_EQ(ib::cliente("G12345", 0), 445);
  EXPECT_EQ(ib::cliente("G00800", 0), 100);
  EXPECT_EQ(ib::cliente("Gxyz", 0), 100);
  EXPECT_EQ(ib::cliente("G00123", 1), 224);
  EXPECT_EQ(ib::cliente("G00799", 1), 100);
  EXPECT_EQ(ib::cliente("G99999999999999999999999", 0), 899);  // 10^23 - 1 is 799 modulo 800
}

}  // namespace
