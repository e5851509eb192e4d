// The TWS connection, its port trial, the probe, the contract search and the
// contract resolution, all against the mock TWS on 127.0.0.1.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ib/ib.hpp"
#include "pruebas/esperar.hpp"
#include "pruebas/http.hpp"
#include "tws_simulado.hpp"

using comun::Json;
using prueba_ib::DetalleSimulado;
using prueba_ib::Muestra;
using prueba_ib::Pedido;

namespace {

// Start of the text shown when no port could be used; the last failure follows it in brackets.
const std::string PREFIJO = "No encuentro TWS ni IB Gateway abiertos con la API activada";

// Every test gets its own mock and time limits that a busy machine does not
// reach (the tests of a limit set a short one); no test may leave a connection open.
class IB : public ::testing::Test {
 protected:
  // Runs after the test's own variables are destroyed, so a connection held in one of them has
  // been closed by then, also when the test left through an exception. The mock may notice a close
  // a little later, hence the wait.
  void TearDown() override {
    EXPECT_TRUE(tws.esperar_cerradas(tws.aceptadas())) << tws.aceptadas() << " accepted, " << tws.cerradas()
                                                       << " closed";
  }
  // Without ports the list holds only this test's mock. Tests of the port trial pass their own
  // list, whose order is the order of the attempts.
  ib::Opciones opciones(std::vector<int> puertos = {}) const {
    ib::Opciones op;
    op.puertos = puertos.empty() ? std::vector<int>{tws.puerto()} : puertos;
    op.tiempo_conexion = 60.0;
    op.tiempo_peticion = 60.0;
    return op;
  }
  // The message of the failure `f` throws.
  template <class F>
  static std::string fallo(F&& f) {
    // The text has the form "Kind: message", so one comparison checks both. If nothing is thrown,
    // the returned words match no expected failure and show up in the test's output.
    try {
      f();
    } catch (const std::exception& e) {
      return comun::texto_error(e);
    }
    return "(no failure)";
  }
  prueba_ib::TwsSimulado tws;
};

}  // namespace

// A type without a class, such as OPT, gives a null pointer, so the result has to be checked
// before it is read. A port outside the table is labelled with its bare number.
TEST(TablasIB, PortsLabelsClassesAndPriceData) {
  EXPECT_EQ(ib::PUERTOS, (std::vector<int>{7497, 7496, 4002, 4001}));
  EXPECT_EQ(ib::nombre_puerto(7497), "TWS · cuenta demo");
  EXPECT_EQ(ib::nombre_puerto(4001), "IB Gateway · real");
  EXPECT_EQ(ib::nombre_puerto(7000), "puerto 7000");
  EXPECT_EQ(*ib::clase_de("CONTFUT"), "materia");
  EXPECT_EQ(*ib::clase_de("CASH"), "forex");
  EXPECT_EQ(ib::clase_de("OPT"), nullptr);
  EXPECT_EQ(ib::precio_de("CRYPTO"), "AGGTRADES");
  EXPECT_EQ(ib::precio_de("CMDTY"), "MIDPOINT");
  EXPECT_EQ(ib::precio_de("STK"), "TRADES");
}

// Null, 0, "" and "0" all become 0, which conectar takes as no choice and answers by trying the
// ports of the options. Text that is not a whole number throws instead of counting as no choice.
TEST(TablasIB, PortFromOutsideValues) {
  for (const Json& todos : {Json(nullptr), Json(0), Json(""), Json("0")}) EXPECT_EQ(ib::puerto_de(todos), 0);
  EXPECT_EQ(ib::puerto_de(Json("4002")), 4002);
  EXPECT_EQ(ib::puerto_de(Json(7496)), 7496);
  EXPECT_THROW(ib::puerto_de(Json("74a")), comun::ErrorPy);
}

// What the user reads of a failure names no kind of error.
TEST(TablasIB, FailureReason) {
  // The kind is used only when there is no message: an empty TimeoutError gets a text of its own,
  // any other empty failure the general one. A message that exists is passed on unchanged.
  EXPECT_EQ(ib::motivo(comun::ErrorPy("TimeoutError", "")), "se agotó el tiempo de espera");
  EXPECT_EQ(ib::motivo(comun::ErrorPy("ConnectionRefusedError", "Conexión rechazada en 127.0.0.1:1")),
            "Conexión rechazada en 127.0.0.1:1");
  EXPECT_EQ(ib::motivo(comun::ValueError("")), "fallo sin descripción");
}

// ---------------------------------------------------------------------------
// Port trial and probe.

TEST_F(IB, ClosedPortThenMockGivesTheMockAndStartsTheApiAs917) {
  // The first port refuses, so the trial has to go on to the second and report that one as the
  // port in use.
  auto c = ib::conectar(0, opciones({prueba_ib::puerto_cerrado(), tws.puerto()}));
  EXPECT_EQ(c.puerto, tws.puerto());
  EXPECT_EQ(c.cliente.version_servidor(), 178);
  EXPECT_EQ(c.cliente.cuentas(), std::vector<std::string>{"DU1234567"});
  ASSERT_EQ(tws.recibidos().size(), 1u);
  // The fields are the message number 71, its version 2, the client id 917 and an empty last
  // field. Nothing else may have been sent by the time the connection is ready.
  EXPECT_EQ(tws.recibidos()[0], (std::vector<std::string>{"71", "2", "917", ""}));
}

// The options list only the second mock while the chosen port is the first one's. A chosen port
// replaces the list, so the second mock must see no connection at all.
TEST_F(IB, PortGivenAsTextIsTriedAlone) {
  prueba_ib::TwsSimulado otro;
  auto op = opciones({otro.puerto()});
  auto c = ib::conectar(ib::puerto_de(Json(std::to_string(tws.puerto()))), op);
  EXPECT_EQ(c.puerto, tws.puerto());
  EXPECT_EQ(otro.aceptadas(), 0);
}

// 176 lies within the range of versions the client offers and differs from the mock's usual 178,
// so the answer must come from the server and not from a constant.
TEST_F(IB, ProbeAnswersWithPortLabelAndServerVersion) {
  tws.version(176);
  auto s = ib::probar(0, opciones());
  Json esperado = {{"ok", true}, {"puerto", tws.puerto()}, {"donde", "puerto " + std::to_string(tws.puerto())},
                   {"version", 176}};
  EXPECT_EQ(s.json(), esperado);
}

// Both ports fail, but only the second failure appears in the text, so the order of the two
// matters here.
TEST_F(IB, AllPortsClosedGivesTheTextWithTheLastFailure) {
  int a = prueba_ib::puerto_cerrado(), b = prueba_ib::puerto_cerrado();
  std::string t = fallo([&] { ib::conectar(0, opciones({a, b})); });
  EXPECT_EQ(t, "ConnectionError: " + PREFIJO + " (Conexión rechazada en 127.0.0.1:" + std::to_string(b) + ")");
}

// The limit covers the bracketed reason and its leading blank, not the fixed text before it. Here
// 36 characters of lead, 84 of server text and two closing brackets make 122, so the cut removes
// just the brackets.
TEST_F(IB, LongLastFailureIsCutTo120Characters) {
  std::string texto = "Unable to connect as the client id is already in use. Retry with a unique client id.";
  tws.rechazar_inicio(326, texto);
  std::string t;
  try {
    ib::conectar(0, opciones());
  } catch (const comun::ErrorPy& e) {
    EXPECT_EQ(e.tipo(), "ConnectionError");
    t = e.what();
  }
  // Finding the text at position 0 checks how the message starts, and a failure here prints all of
  // it before the exact comparison below.
  ASSERT_EQ(t.rfind(PREFIJO + " (TWS cerró la conexión (error 326: Unable", 0), 0u) << t;
  std::string entero = " (TWS cerró la conexión (error 326: " + texto + "))";
  ASSERT_GT(entero.size(), 120u);
  EXPECT_EQ(t.substr(PREFIJO.size()), comun::cortar(entero, 120));
}

// The mock accepts the connection and then says nothing, so only the connect limit can end the
// attempt. The lower bound of 0.19 leaves room for clock rounding, and there is no upper bound
// because a busy machine may take longer.
TEST_F(IB, SilentServerFailsAfterTheConnectLimit) {
  tws.callar();
  auto op = opciones();
  op.tiempo_conexion = 0.2;
  auto t0 = std::chrono::steady_clock::now();
  std::string t = fallo([&] { ib::probar(0, op); });
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_NE(t.find(PREFIJO + " (la API no respondió en 127.0.0.1:"), std::string::npos) << t;
  EXPECT_GE(s, 0.19);
}

// Here the server does answer, but after 0.5 s against a limit of 0.1 s. The text must keep its
// usual start and must not show the inner failure in the form of its kind followed by a bracket.
TEST_F(IB, StartUpSlowerThanTheLimitFails) {
  tws.retraso_inicio(0.5);
  auto op = opciones();
  op.tiempo_conexion = 0.1;
  const std::string t = fallo([&] { ib::probar(0, op); });
  EXPECT_EQ(t.rfind("ConnectionError: " + PREFIJO + " (", 0), 0u) << t;
  EXPECT_EQ(t.find("Error("), std::string::npos) << t;
}

// ---------------------------------------------------------------------------
// Search.

TEST_F(IB, SearchSendsOnlyTheFirst30Characters) {
  // The word has 10 characters, so 40 are typed and exactly three words are sent. They take 33
  // bytes in UTF-8, so a limit counted in bytes would cut the last word short.
  std::string texto;
  for (int i = 0; i < 4; ++i) texto += "Telefónica";
  auto b = ib::buscar(texto, 0, opciones());
  EXPECT_EQ(tws.patrones(), std::vector<std::string>{"TelefónicaTelefónicaTelefónica"});
  EXPECT_EQ(b.json(), (Json{{"ok", true}, {"puerto", tws.puerto()}, {"resultados", Json::array()}}));
}

TEST_F(IB, SearchBuildsRecordsByType) {
  // Each row tests one rule: a currency pair joins symbol and currency, an index with futures adds
  // a continuous one, options and bonds are left out, and TSLA, which has only options, adds
  // nothing.
  tws.muestras({
      {12087792, "EUR", "CASH", "", "USD", {}, "European Monetary Union Euro"},
      {416904, "SPX", "IND", "CBOE", "USD", {"OPT", "FUT"}, "S&P 500 Stock Index"},
      {1000, "SPX", "OPT", "CBOE", "USD", {}, "an option"},
      {2000, "T", "BOND", "", "USD", {}, "a bond"},
      {12345, "TEF", "STK", "", "EUR", {}, "Telefónica, S.A."},
      {76792991, "TSLA", "STK", "NASDAQ", "USD", {"OPT"}, ""},
  });
  auto b = ib::buscar("x", 0, opciones());
  // The continuous future follows its index with conId 0, since it is later asked for by symbol.
  // Its class is that of the index, "indice", and not the "materia" that clase_de gives for
  // CONTFUT.
  Json esperado = comun::loads(R"([
    {"conId": 12087792, "simbolo": "EURUSD", "tipo": "CASH", "bolsa": "", "moneda": "USD",
     "descripcion": "European Monetary Union Euro", "clase": "forex"},
    {"conId": 416904, "simbolo": "SPX", "tipo": "IND", "bolsa": "CBOE", "moneda": "USD",
     "descripcion": "S&P 500 Stock Index", "clase": "indice"},
    {"conId": 0, "simbolo": "SPX", "tipo": "CONTFUT", "bolsa": "CBOE", "moneda": "USD",
     "descripcion": "SPX · futuro continuo", "clase": "indice"},
    {"conId": 12345, "simbolo": "TEF", "tipo": "STK", "bolsa": "", "moneda": "EUR",
     "descripcion": "Telefónica, S.A.", "clase": "accion"},
    {"conId": 76792991, "simbolo": "TSLA", "tipo": "STK", "bolsa": "NASDAQ", "moneda": "USD",
     "descripcion": "", "clase": "accion"}])");
  EXPECT_EQ(b.json()["resultados"], esperado);
  EXPECT_NE(comun::dumps_utf8(b.json()).find("Telefónica, S.A."), std::string::npos);
}

// 20 indices with futures would make 40 records, but the list ends at 30, which is 15 pairs.
// Position 28 is therefore the index IX14 and position 29 its continuous future.
TEST_F(IB, ContinuousFuturesCountTowardsThirty) {
  std::vector<Muestra> m;
  for (int i = 0; i < 20; ++i) m.push_back({i + 1, "IX" + std::to_string(i), "IND", "CME", "USD", {"FUT"}, ""});
  tws.muestras(m);
  auto r = ib::buscar("IX", 0, opciones()).resultados;
  ASSERT_EQ(r.size(), 30u);
  EXPECT_EQ(r[28].simbolo, "IX14");
  EXPECT_EQ(r[28].tipo, "IND");
  EXPECT_EQ(r[29].tipo, "CONTFUT");
}

// Version 175 sends no description, so the client must not look for that field and leaves it
// empty, although the mock has a text for it.
TEST_F(IB, SearchWithoutDescriptionsOnOlderServers) {
  tws.version(175);
  tws.muestras({{1, "AAPL", "STK", "NASDAQ", "USD", {}, "Apple Inc"}});
  auto r = ib::buscar("AAPL", 0, opciones()).resultados;
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].descripcion, "");
}

// The answer would come after 0.3 s, beyond the limit of 0.1 s. The connection has to close even
// though the search ends with an exception, which TearDown then checks.
TEST_F(IB, UnansweredRequestFailsAfterTheRequestLimitAndCloses) {
  tws.retraso_respuesta(0.3);
  auto op = opciones();
  op.tiempo_peticion = 0.1;
  EXPECT_EQ(fallo([&] { ib::buscar("AAPL", 0, op); }), "TimeoutError: IB no respondió en 0.1 s");
}

// ---------------------------------------------------------------------------
// Contract resolution.

namespace {

// Currency and primary exchange are the same for all contracts made here; a test that needs other
// values changes the returned record.
DetalleSimulado detalle(int64_t id, const std::string& simbolo, const std::string& tipo, const std::string& bolsa) {
  DetalleSimulado d;
  d.conId = id;
  d.simbolo = simbolo;
  d.tipo = tipo;
  d.bolsa = bolsa;
  d.moneda = "USD";
  d.bolsa_principal = "NASDAQ";
  return d;
}

}  // namespace

TEST_F(IB, ContractIsCompletedOnTheExchangeOfItsType) {
  struct Caso {
    const char* registro;
    const char* bolsa;
  };
  // Stocks, commodities, currencies and crypto have a fixed exchange, so the NASDAQ in the AAPL
  // record is not used. Other types keep the exchange of their record, and one that is empty or
  // null becomes SMART. The conId may also come as text.
  const Caso casos[] = {
      {R"({"tipo": "STK", "simbolo": "AAPL", "conId": 265598, "bolsa": "NASDAQ"})", "SMART"},
      {R"({"tipo": "CMDTY", "simbolo": "XAUUSD", "conId": "69067924"})", "SMART"},
      {R"({"tipo": "CASH", "simbolo": "EURUSD", "conId": 12087792})", "IDEALPRO"},
      {R"({"tipo": "CRYPTO", "simbolo": "BTC", "conId": 479624278})", "PAXOS"},
      {R"({"tipo": "FUT", "simbolo": "ES", "conId": 495512563, "bolsa": ""})", "SMART"},
      {R"({"tipo": "FUT", "simbolo": "ES", "conId": 495512563, "bolsa": "CME"})", "CME"},
      {R"({"tipo": "IND", "simbolo": "SPX", "conId": 416904, "bolsa": null})", "SMART"},
  };
  // The mock returns the id and exchange it was asked for, so the completed contract shows what
  // the request contained. Symbol and type are fillers.
  tws.detalles([](const Pedido& p) { return std::vector<DetalleSimulado>{detalle(p.conId, "S", "X", p.bolsa)}; });
  auto c = ib::conectar(0, opciones());
  for (const auto& caso : casos) {
    Json r = comun::loads(caso.registro);
    ib::Contrato k = ib::_contrato(c.cliente, r);
    // All cases share one connection and the mock keeps every request, so the last one belongs to
    // this case.
    const Pedido p = tws.pedidos_detalles().back();
    EXPECT_EQ(p.conId, comun::py_int(r["conId"])) << caso.registro;
    EXPECT_EQ(p.bolsa, caso.bolsa) << caso.registro;
    EXPECT_EQ(k.id, p.conId);
    EXPECT_EQ(k.bolsa, caso.bolsa) << caso.registro;
    EXPECT_EQ(k.bolsa_principal, "NASDAQ");
  }
}

// A continuous future is asked for by symbol with id 0, and several answers are accepted: the CME
// one, first in the list, is used. An empty currency becomes USD, while EUR is sent as given.
TEST_F(IB, ContinuousFutureAskedInUsdWhenItHasNoCurrency) {
  tws.detalles([](const Pedido& p) {
    return std::vector<DetalleSimulado>{detalle(495512563, p.simbolo, "CONTFUT", "CME"),
                                        detalle(495512564, p.simbolo, "CONTFUT", "QBALGO")};
  });
  auto c = ib::conectar(0, opciones());
  ib::Contrato k = ib::_contrato(c.cliente, Json{{"tipo", "CONTFUT"}, {"simbolo", "ES"}, {"moneda", ""}});
  ib::_contrato(c.cliente, Json{{"tipo", "CONTFUT"}, {"simbolo", "DAX"}, {"moneda", "EUR"}});
  auto p = tws.pedidos_detalles();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].tipo, "CONTFUT");
  EXPECT_EQ(p[0].simbolo, "ES");
  EXPECT_EQ(p[0].moneda, "USD");
  EXPECT_EQ(p[0].conId, 0);
  EXPECT_EQ(p[1].moneda, "EUR");
  EXPECT_EQ(k.id, 495512563);
  EXPECT_EQ(k.bolsa, "CME");
}

TEST_F(IB, UnknownOrAmbiguousContractsAreRefused) {
  // Captured by reference, so the test can change the number of answers while the connection stays
  // open.
  int entradas = 0;
  tws.detalles([&entradas](const Pedido& p) {
    std::vector<DetalleSimulado> r;
    for (int i = 0; i < entradas; ++i) r.push_back(detalle(p.conId, "AAPL", "STK", "SMART"));
    return r;
  });
  auto c = ib::conectar(0, opciones());
  const Json aapl = {{"tipo", "STK"}, {"simbolo", "AAPL"}, {"conId", 265598}};
  // With an id exactly one answer is required: none and two fail with the same text. A continuous
  // future without an answer has a text of its own.
  for (int n : {0, 2}) {
    entradas = n;
    EXPECT_EQ(fallo([&] { ib::_contrato(c.cliente, aapl); }), "ValueError: IB no reconoce el contrato de AAPL");
  }
  entradas = 0;
  EXPECT_EQ(fallo([&] { ib::_contrato(c.cliente, Json{{"tipo", "CONTFUT"}, {"simbolo", "ES"}}); }),
            "ValueError: IB no encuentra el futuro continuo de ES");
}

// A missing key fails as KeyError and a conId such as "12.5" as a failed conversion. All of this
// happens before anything is sent, so the mock sees no request.
TEST_F(IB, BadRecordsFailWithTheirKeyOrConversion) {
  auto c = ib::conectar(0, opciones());
  EXPECT_EQ(fallo([&] { ib::_contrato(c.cliente, Json{{"tipo", "STK"}, {"simbolo", "AAPL"}}); }),
            "KeyError: 'conId'");
  EXPECT_EQ(fallo([&] { ib::_contrato(c.cliente, Json{{"tipo", "STK"}, {"conId", "12.5"}}); }),
            "ValueError: invalid literal for int() with base 10: '12.5'");
  EXPECT_EQ(fallo([&] { ib::_contrato(c.cliente, Json{{"simbolo", "AAPL"}}); }), "KeyError: 'tipo'");
  EXPECT_TRUE(tws.pedidos_detalles().empty());
}

TEST_F(IB, ServerErrorFailsTheRequestWithItsCodeAndText) {
  tws.fallar(prueba_ib::M_DETALLES, 200, "No security definition has been found for the request");
  auto c = ib::conectar(0, opciones());
  // Caught by its own type because the server's code is read from the exception, which the text
  // returned by fallo would not give.
  try {
    ib::_contrato(c.cliente, Json{{"tipo", "STK"}, {"simbolo", "AAPL"}, {"conId", 1}});
    ADD_FAILURE() << "no failure";
  } catch (const ib::ErrorPeticion& e) {
    EXPECT_EQ(e.codigo(), 200);
    EXPECT_EQ(comun::texto_error(e),
              "RequestError: IB respondió con el error 200: No security definition has been found for the request");
  }
}

// The mock mixes notices into its answers. They must neither fail the request nor end it before
// the contract arrives.
TEST_F(IB, InformationalMessagesChangeNothing) {
  tws.avisos_en_peticiones();
  tws.detalles([](const Pedido& p) { return std::vector<DetalleSimulado>{detalle(p.conId, "AAPL", "STK", "SMART")}; });
  auto c = ib::conectar(0, opciones());
  EXPECT_EQ(ib::_contrato(c.cliente, Json{{"tipo", "STK"}, {"simbolo", "AAPL"}, {"conId", 265598}}).id, 265598);
}

// ---------------------------------------------------------------------------
// Client details: message layouts by server version, names, history.

TEST_F(IB, ContractDetailsOfOlderLayoutsAndEscapedNames) {
  // The fields of a contract answer depend on the server version, so the same contract is read in
  // three layouts over a new connection each time. A field read in the wrong place would shift all
  // that follow it.
  for (int version : {160, 163, 178}) {
    SCOPED_TRACE(version);
    tws.version(version);
    tws.detalles([](const Pedido&) {
      auto d = detalle(7, "TEF", "STK", "SMART");
      // The name mixes characters of two, three and four bytes in UTF-8, so an escape decoded
      // wrongly for any of these lengths shows.
      d.nombre_largo = "Telefónica 𝔸 €";
      // Date, time and zone arrive in one field. The client splits it: the zone goes to
      // zona_horaria, and completar puts only "20260320" into the contract.
      d.vencimiento = "20260320 16:00 US/Eastern";
      return std::vector<DetalleSimulado>{d};
    });
    auto c = ib::conectar(0, opciones());
    ib::Contrato k;
    k.id = 7;
    auto d = c.cliente.detalles(k);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].nombre_largo, "Telefónica 𝔸 €");
    EXPECT_EQ(d[0].zona_horaria, "US/Eastern");
    EXPECT_EQ(d[0].contrato.moneda, "USD");
    // completar changes `k` itself and also returns the matches it found, so the caller can see
    // whether there was exactly one.
    ASSERT_EQ(c.cliente.completar(k).size(), 1u);
    EXPECT_EQ(k.vencimiento, "20260320");
  }
}

TEST_F(IB, HistoryRequestAndBars) {
  // One bar is dated by day and the other in epoch seconds. The client hands on dates as the text
  // it received and keeps a volume of -1; turning these into stored values is left to the
  // download.
  tws.barras([](const prueba_ib::PedidoHistorico&) {
    return std::vector<prueba_ib::BarraSimulada>{{"20240115", 1.5, 2, 1, 1.75, 1200},
                                                 {"1705334400", 1.75, 2.25, 1.5, 2, -1}};
  });
  auto c = ib::conectar(0, opciones());
  ib::Contrato k;
  k.id = 12087792;
  k.bolsa = "IDEALPRO";
  auto b = c.cliente.historicos(k, "20240101-00:00:00", "1 Y", "1 hour", "MIDPOINT", false, 2, 1.0);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].fecha, "20240115");
  EXPECT_EQ(b[0].cierre, 1.75);
  EXPECT_EQ(b[0].volumen, 1200);
  EXPECT_EQ(b[1].volumen, -1);
  auto p = tws.pedidos_historicos().at(0);
  EXPECT_EQ(p.contrato.conId, 12087792);
  EXPECT_EQ(p.fin, "20240101-00:00:00");
  EXPECT_EQ(p.duracion, "1 Y");
  EXPECT_EQ(p.barra, "1 hour");
  EXPECT_EQ(p.precio, "MIDPOINT");
  EXPECT_EQ(p.solo_horario, "0");
  EXPECT_EQ(p.formato, "2");
  // From here on the mock answers history requests with error 162, so the same call on the same
  // connection now has to throw.
  tws.fallar(prueba_ib::M_HISTORICOS, 162, "Historical Market Data Service error message:HMDS query returned no data");
  try {
    c.cliente.historicos(k, "", "1 Y", "1 hour", "MIDPOINT", false, 2, 1.0);
    ADD_FAILURE() << "no failure";
  } catch (const ib::ErrorPeticion& e) {
    EXPECT_EQ(e.codigo(), 162);
  }
}

// The mock's own guard: a client that sends anything but the API start and
// the three requests (here an order) fails the test.
TEST_F(IB, MockFailsTheTestOnAMessageAReadOnlyClientMustNotSend) {
  // Puts the length in front as four bytes, highest first: the 9 characters of "v157..178" get 0,
  // 0, 0, 9.
  auto trama = [](const std::string& cuerpo) {
    auto n = static_cast<uint32_t>(cuerpo.size());
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)} + cuerpo;
  };
  int fd = pruebas::conectar(tws.puerto());
  ASSERT_GE(fd, 0);
  using namespace std::string_literals;
  // The opening "API" and its zero byte go without a length, and the frames follow. The literals
  // are split because "\0" directly before a digit would be read as a longer octal escape, and the
  // `s` suffix keeps the zero bytes inside the string.
  std::string datos = "API\0"s + trama("v157..178") + trama("71\0" "2\0" "917\0" "\0"s) + trama("3\0" "1\0"s);
  // The mock raises its failure on a thread of its own, so the form of the macro that watches all
  // threads is needed. The wait for two recorded messages, the start and the order, keeps the
  // macro from ending before the failure is raised.
  EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
      {
        ASSERT_EQ(::send(fd, datos.data(), datos.size(), 0), static_cast<ssize_t>(datos.size()));
        // The mock records a message after it has judged it.
        pruebas::hasta([&] { return tws.recibidos().size() >= 2; });
      },
      "must never send");
  ::close(fd);
}

// The end is not included: 30 daily bars up to 1 February run from 2 to 31 January. Without an end
// the mock uses a fixed instant instead of the clock, so the last of the 48 hourly bars can be
// compared exactly.
TEST_F(IB, GeneratedBarsCoverTheAskedStretch) {
  auto c = ib::conectar(0, opciones());
  ib::Contrato k;
  k.id = 1;
  auto d = c.cliente.historicos(k, "20240201-00:00:00", "1 M", "1 day", "TRADES", false, 2, 1.0);
  ASSERT_EQ(d.size(), 30u);
  EXPECT_EQ(d.front().fecha, "20240102");
  EXPECT_EQ(d.back().fecha, "20240131");
  auto h = c.cliente.historicos(k, "", "2 D", "1 hour", "TRADES", false, 2, 1.0);
  ASSERT_EQ(h.size(), 48u);
  EXPECT_EQ(h.back().fecha, std::to_string(1797465600 - 3600));  // 16 December 2026 23:00 UTC
}

// A late answer to a request that timed out is not taken for the next one on
// the same connection.
TEST_F(IB, LateAnswerOfATimedOutRequestIsIgnored) {
  // Each bar carries the duration of its request as its date, so the test can tell which request
  // an answer belongs to.
  tws.barras([](const prueba_ib::PedidoHistorico& p) {
    return std::vector<prueba_ib::BarraSimulada>{{p.duracion, 1, 1, 1, 1, 1}};
  });
  tws.retraso_respuesta(0.3);
  auto c = ib::conectar(0, opciones());
  ib::Contrato k;
  // The request gives up after 0.05 s while its answer is still due at 0.3 s. The next one goes
  // out on the same connection and must return the "6 M" bar, even if the "1 Y" bar arrives in
  // between.
  EXPECT_THROW(c.cliente.historicos(k, "", "1 Y", "1 hour", "TRADES", false, 2, 0.05), comun::ErrorPy);
  tws.retraso_respuesta(0);
  auto b = c.cliente.historicos(k, "", "6 M", "1 hour", "TRADES", false, 2, 60.0);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].fecha, "6 M");
}
