// The history walk, the download into candle files and the task entry,
// against the mock TWS; the end-to-end case runs the launcher's task.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <thread>
#include <tuple>

#include "ib/ib.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"
#include "tareas/tareas.hpp"
#include "tws_simulado.hpp"

using comun::Json;
using prueba_ib::BarraSimulada;
using prueba_ib::DetalleSimulado;
using prueba_ib::Pedido;
using prueba_ib::PedidoHistorico;

namespace fs = std::filesystem;

namespace {

constexpr int64_t DIA = 86400;
// Follows the symbol and candle size in an error, so the whole text reads "A 1h: IB no ha dado
// datos ...".
const std::string SIN_DATOS = ": IB no ha dado datos (¿hace falta suscripción de datos para este mercado?)";

// The text is always in UTC and 17 characters long, such as "20240115-00:00:00". Its first 8
// characters are the plain date that the test of the years uses for daily bars.
std::string utc(int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm d{};
  gmtime_r(&tt, &d);
  char b[32];
  std::strftime(b, sizeof b, "%Y%m%d-%H:%M:%S", &d);
  return b;
}

// The mock's generated bars, an empty end time meaning now.
std::vector<BarraSimulada> hasta_ahora(PedidoHistorico p) {
  // With an empty end the mock's generator stops at a fixed instant in December 2026, while the
  // download measures its years back from the real clock. The parameter is a copy, so filling in
  // the end leaves the recorded request as it was.
  if (p.fin.empty()) p.fin = utc(std::time(nullptr));
  return prueba_ib::barras_generadas(p);
}

// `n` hourly bars ending an hour ago, whatever was asked.
std::vector<BarraSimulada> horas(int n) {
  std::vector<BarraSimulada> r;
  // Cut down to the whole hour. Asked for 2 bars at 10:25, the loop gives 08:00 and 09:00, oldest
  // first, each dated in epoch seconds as text.
  const int64_t fin = std::time(nullptr) / 3600 * 3600;
  for (int i = n; i >= 1; --i) r.push_back({std::to_string(fin - i * 3600), 10, 11, 9, 10.5, 100});
  return r;
}

class Descarga : public ::testing::Test {
 protected:
  // The mock already listens when this body runs, because members are built before it, so its port
  // can be read here. The handler keeps `this` and looks into `ids` at each request, so items
  // added later by a test are known too.
  Descarga() {
    op.puertos = {tws.puerto()};
    op.tiempo_conexion = op.tiempo_peticion = op.tiempo_historia = 60.0;  // never reached by a busy machine
    op.pausa = 0;
    // Any contract is known: an id asks by id, a continuous future by symbol.
    tws.detalles([this](const Pedido& p) {
      // MES plays the contract IB does not know. It gets an empty answer whether it is asked for
      // by symbol or by the id of its item.
      if (p.simbolo == "MES" || simbolo_de_id(p.conId) == "MES") return std::vector<DetalleSimulado>{};
      DetalleSimulado d;
      // A request by symbol has no id and gets 900, far above the positions in `ids`, so
      // simbolo_de_id gives "" for it and never another item's symbol.
      d.conId = p.conId ? p.conId : 900;
      d.simbolo = p.conId ? simbolo_de_id(p.conId) : p.simbolo;
      d.tipo = p.tipo.empty() ? "STK" : p.tipo;
      d.bolsa = "SMART";
      d.moneda = "USD";
      return std::vector<DetalleSimulado>{d};
    });
  }
  // Items carry their symbol's position in `ids` + 1 as conId.
  std::string simbolo_de_id(int64_t id) const {
    // Ids count from 1. Zero or an id beyond the list gives "" instead of reading outside the
    // vector.
    return id >= 1 && id <= static_cast<int64_t>(ids.size()) ? ids[id - 1] : "";
  }
  // The symbol is stored before the size is read, so the first item gets id 1. A continuous future
  // is written with conId 0 but still takes a position: after CL and a continuous ES, the next
  // item has id 3. Items inside braces are built from left to right, which keeps these ids
  // predictable.
  Json item(const std::string& sim, const std::string& tipo = "STK", const std::string& clase = "accion") {
    ids.push_back(sim);
    return {{"simbolo", sim}, {"tipo", tipo}, {"clase", clase}, {"conId", tipo == "CONTFUT" ? 0 : ids.size()}};
  }
  Json orden(Json items, Json extra = Json::object()) {
    Json o = {{"puerto", tws.puerto()}, {"items", std::move(items)}};
    // Extra keys are written last and replace the defaults, which is how a test puts a closed port
    // in place of the mock's.
    for (auto& [k, v] : extra.items()) o[k] = v;
    return o;
  }
  static Json estado() { return comun::loads(pruebas::leer(descargar::ESTADO())); }
  static fs::path mercado(const std::string& nombre) { return rutas::MERCADOS() / (nombre + ".csv"); }
  static Json fuentes() { return comun::loads(pruebas::leer(rutas::USUARIO() / "fuentes_datos.json")); }

  pruebas::DatosTemporales datos;
  prueba_ib::TwsSimulado tws;
  ib::Opciones op;
  std::vector<std::string> ids;
};

}  // namespace

// ---------------------------------------------------------------------------
// The walk over one contract's history.

TEST_F(Descarga, RefusedChunkFallsBackAndTheNextPassTriesTheLongestAgain) {
  // Only the first request, with no end time and the longest duration, is refused. The same "1 Y"
  // is answered once the walk asks for bars before a given time.
  tws.barras([](const PedidoHistorico& p) {
    if (p.fin.empty() && p.duracion == "1 Y") throw prueba_ib::Rechazo{};
    return hasta_ahora(p);
  });
  auto c = ib::conectar(0, op);
  ib::Contrato k;
  k.id = 1;
  k.tipo = "CASH";
  std::vector<std::string> avisos;
  const double ahora = comun::ahora();
  // Half a year is 182 days. "1 Y" is refused, "6 M" brings 180 days (4320 hourly bars), and as
  // two days are still lacking the walk goes on from the oldest bar, starting again at "1 Y".
  auto filas = ib::_historia(c.cliente, k, "CASH", "1h", 0.5, [&](const std::string& t) { avisos.push_back(t); }, op);
  std::vector<std::string> duraciones;
  for (const auto& p : tws.pedidos_historicos()) {
    duraciones.push_back(p.duracion);
    EXPECT_EQ(p.barra, "1 hour");
    EXPECT_EQ(p.precio, "MIDPOINT");
    EXPECT_EQ(p.solo_horario, "0");
    EXPECT_EQ(p.formato, "2");
  }
  EXPECT_EQ(duraciones, (std::vector<std::string>{"1 Y", "6 M", "1 Y"}));
  ASSERT_FALSE(filas.empty());
  // The last pass reaches far beyond the limit, so older bars must have been cut. The first one
  // kept starts within an hour after the limit, and the extra seconds allow for rounding and for
  // the time between the two clock readings.
  const double limite = ahora - 182.0 * DIA;
  EXPECT_GE(static_cast<double>(*filas.primera()), limite - 1);
  EXPECT_LT(static_cast<double>(*filas.primera()), limite + 3600 + 5);
  EXPECT_EQ(tws.pedidos_historicos()[2].fin.size(), 17u);  // the oldest time, "yyyymmdd-hh:mm:ss"
  // One notice for each answered pass and none for the refused request.
  ASSERT_EQ(avisos.size(), 2u);
  EXPECT_EQ(avisos[0].find("4.320 velas · desde "), 0u) << avisos[0];
  c.cliente.desconectar();
}

// The mock gives the same 60 bars whatever end is asked for, so no walk here can reach its 20
// years and something else has to end it. For a continuous future that is the single pass, for a
// stock a pass that adds nothing.
TEST_F(Descarga, ContinuousFutureOnePassAndAPassWithoutNewBarsStops) {
  tws.barras([](const PedidoHistorico&) { return horas(60); });
  auto c = ib::conectar(0, op);
  ib::Contrato k;
  k.tipo = "CONTFUT";
  EXPECT_EQ(ib::_historia(c.cliente, k, "CONTFUT", "1h", 20, [](const std::string&) {}, op).size(), 60u);
  EXPECT_EQ(tws.pedidos_historicos().size(), 1u);
  EXPECT_EQ(tws.pedidos_historicos()[0].duracion, "1 Y");
  // The mock's list of requests keeps growing over both walks: one from the future plus two from
  // the stock make the 3 expected below.
  k.tipo = "STK";
  ib::_historia(c.cliente, k, "STK", "1h", 20, [](const std::string&) {}, op);
  EXPECT_EQ(tws.pedidos_historicos().size(), 3u);  // the second pass brought only known bars
  c.cliente.desconectar();
}

// Of five daily bars two rows remain. The 15th comes twice and the later one wins, the 16th has a
// zero open and the 17th a zero close, so both are dropped, and the 18th stays with its volume of
// -1 stored as 0.0.
TEST_F(Descarga, BarsDatedStoredAndFiltered) {
  tws.barras([](const PedidoHistorico&) {
    return std::vector<BarraSimulada>{{"20240115", 5, 6, 4, 5.5, 1000},  {"20240116", 0, 6, 4, 5.5, 10},
                                      {"20240117", 5, 6, 4, 0, 10},       {"20240118", 5, 6, 4, 5.25, -1},
                                      {"20240115", 7, 8, 6, 7.5, 2000}};
  });
  auto c = ib::conectar(0, op);
  ib::Contrato k;
  k.tipo = "CONTFUT";
  auto filas = ib::_historia(c.cliente, k, "CONTFUT", "1d", 20, [](const std::string&) {}, op);
  // Dates become midnight UTC in epoch seconds: 1705276800 is 15 January 2024 and 1705536000 is
  // three days later.
  EXPECT_EQ(filas.texto(), "1705276800,7.0,8.0,6.0,7.5,2000.0\r\n1705536000,5.0,6.0,4.0,5.25,0.0\r\n");
  EXPECT_EQ(ib::texto_pasada(filas), "2 velas · desde 2024-01-15");
  EXPECT_EQ(ib::texto_pasada(descargar::Filas{}), "0 velas · desde —");
  descargar::Filas muchas;
  // Only the number of rows and the oldest time show in the text, so a row with a single value is
  // enough. The first key is midnight UTC of 4 January 2016.
  for (int i = 0; i < 12345; ++i) muchas.poner(1451865600 + i * 3600, {1});
  EXPECT_EQ(ib::texto_pasada(muchas), "12.345 velas · desde 2016-01-04");
  c.cliente.desconectar();
}

// ---------------------------------------------------------------------------
// The download.

TEST_F(Descarga, FiftyRowsAreWrittenFortyNineAreNot) {
  // The two items sit on either side of the smallest number of rows worth a file: A, with id 1,
  // gets 49 bars and B gets 50.
  tws.barras([this](const PedidoHistorico& p) { return horas(simbolo_de_id(p.contrato.conId) == "A" ? 49 : 50); });
  ib::descargar(orden({item("A"), item("B")}, {{"velas", Json::array({"1h"})}}), op);
  EXPECT_FALSE(fs::exists(mercado("accion_A")));
  EXPECT_EQ(descargar::_leer(mercado("accion_B")).size(), 50u);
  const Json e = estado();
  EXPECT_EQ(e["errores"], Json::array({"A 1h" + SIN_DATOS}));
  // Two items with one candle size make two steps, and A counts as done although nothing was
  // written for it.
  EXPECT_EQ(e["hechos"], 2);
  EXPECT_EQ(e["total"], 2);
  EXPECT_EQ(e["en_marcha"], false);
  EXPECT_EQ(e["actual"], "");
  EXPECT_TRUE(e.contains("fin"));
  // Only a written file gets a source record, so A has none. B's conId is 2, its position among
  // the items.
  EXPECT_EQ(fuentes(), Json({{"accion_B", {{"fuente", "ib"}, {"conId", 2}, {"tipo", "STK"}}}}));
}

// Without "velas" each symbol is asked in two sizes, so three items make 6 steps, and both steps
// of the unknown MES count as done. NQ is reported for its first size only. ES gets no line
// because its letters already occur in the MES text.
TEST_F(Descarga, NoDataTextOncePerSymbolAndNotForASymbolAnErrorAlreadyNames) {
  tws.barras([](const PedidoHistorico&) { return std::vector<BarraSimulada>{}; });
  ib::descargar(orden({item("MES"), item("ES"), item("NQ")}), op);
  const Json e = estado();
  EXPECT_EQ(e["errores"], Json::array({"MES: IB no reconoce el contrato de MES", "NQ 1h" + SIN_DATOS}));
  EXPECT_EQ(e["hechos"], 6);
  EXPECT_EQ(e["total"], 6);
}

// The hourly answer carries a date that cannot be read, and the other size comes back empty. Only
// the first is reported, since that error already names X, and both steps count as done.
TEST_F(Descarga, AHistoryFailureIsNamedAndCountsAsDone) {
  tws.barras([](const PedidoHistorico& p) {
    if (p.barra == "1 hour") return std::vector<BarraSimulada>{{"ayer", 1, 1, 1, 1, 1}};
    return std::vector<BarraSimulada>{};
  });
  ib::descargar(orden({item("X")}), op);
  const Json e = estado();
  EXPECT_EQ(e["errores"], Json::array({"X 1h: fecha de barra ilegible: 'ayer'"})) << e;
  EXPECT_EQ(e["hechos"], 2);
}

TEST_F(Descarga, CandleSizesKept) {
  // A null `velas` stands for an order without that key. `archivos` lists the files expected
  // afterwards, in the order in which the loop looks for them.
  struct Caso {
    Json velas;
    std::vector<std::string> archivos;
  };
  // Hourly candles go to accion_X and daily ones to accion_Y-X. The size "5m" is dropped: next to
  // "1d" it changes nothing, and alone it leaves no steps at all, although the contract is still
  // asked for once.
  const std::vector<Caso> casos = {{nullptr, {"accion_X", "accion_Y-X"}},
                                   {Json::array({"1d", "5m"}), {"accion_Y-X"}},
                                   {Json::array({"5m"}), {}}};
  tws.barras([](const PedidoHistorico& p) { return hasta_ahora(p); });
  for (const Caso& caso : casos) {
    // Each case starts afresh: the item gets id 1 again, and a file left by the case before cannot
    // pass for one written now.
    ids.clear();
    for (const char* n : {"accion_X", "accion_Y-X"}) fs::remove(mercado(n));
    const size_t detalles = tws.pedidos_detalles().size();
    Json o = orden({item("X")}, {{"anos", 0.5}});
    if (!caso.velas.is_null()) o["velas"] = caso.velas;
    ib::descargar(o, op);
    EXPECT_EQ(estado()["total"], caso.archivos.size()) << caso.velas;
    EXPECT_EQ(tws.pedidos_detalles().size(), detalles + 1) << caso.velas;
    std::vector<std::string> hay;
    for (const char* n : {"accion_X", "accion_Y-X"})
      if (fs::exists(mercado(n))) hay.push_back(n);
    EXPECT_EQ(hay, caso.archivos) << caso.velas;
  }
}

// Blanks and slashes go, letters become capitals and the symbol is cut to 20 characters, so the 25
// letters end at T. An "etf" is filed under "accion".
TEST_F(Descarga, SymbolsAreCleanedAndClassesFiled) {
  tws.barras([](const PedidoHistorico&) { return horas(60); });
  ib::descargar(orden({item("brk b", "STK", "etf"), item("EUR/USD", "CASH", "forex"),
                       item("ABCDEFGHIJKLMNOPQRSTUVWXY", "STK", "accion")},
                      {{"velas", Json::array({"1h"})}}),
                op);
  for (const char* n : {"accion_BRKB", "forex_EURUSD", "accion_ABCDEFGHIJKLMNOPQRST"})
    EXPECT_TRUE(fs::exists(mercado(n))) << n;
  // Taken by a file of another source: the first 17 characters and "-IB".
  ib::descargar(orden({item("ABCDEFGHIJKLMNOPQRSTUVWXY")}, {{"velas", Json::array({"1h"})}}), op);
  EXPECT_TRUE(fs::exists(mercado("accion_ABCDEFGHIJKLMNOPQRST")));
  // Emptying the records leaves the candle file in place but no longer known as IB's, so the next
  // download must not write over it. 17 characters plus "-IB" keep the name at 20.
  pruebas::escribir(rutas::USUARIO() / "fuentes_datos.json", "{}");
  ib::descargar(orden({item("ABCDEFGHIJKLMNOPQRSTUVWXY")}, {{"velas", Json::array({"1h"})}}), op);
  EXPECT_TRUE(fs::exists(mercado("accion_ABCDEFGHIJKLMNOPQ-IB")));
}

// An order of 0 years gives ten (3650 days), 50 is held to twenty (7300 days), and the text "0.1"
// is raised to a half, 182.5 days cut to 182. The last case also shows that rows from the longer
// download before it do not stay in the file.
TEST_F(Descarga, YearsAreHeldBetweenHalfAndTwenty) {
  // One pass of 25 years of daily bars: the file starts at the limit.
  const int64_t hoy = std::time(nullptr) / DIA * DIA;
  tws.barras([hoy](const PedidoHistorico&) {
    std::vector<BarraSimulada> r;
    for (int64_t t = hoy - 25 * 365 * DIA; t < hoy; t += DIA) r.push_back({utc(t).substr(0, 8), 1, 1, 1, 1, 1});
    return r;
  });
  for (auto [anos, dias] : std::vector<std::pair<Json, int64_t>>{{0, 3650}, {50, 7300}, {"0.1", 182}}) {
    // A continuous future is read in one pass, so the 25 years the mock sends are cut by the limit
    // alone.
    ib::descargar(orden({item("ES", "CONTFUT", "indice")}, {{"velas", Json::array({"1d"})}, {"anos", anos}}), op);
    auto filas = descargar::_leer(mercado("indice_Y-ES"));
    ASSERT_FALSE(filas.empty()) << anos;
    // The limit lies at the present time of day while the bars lie at midnight. At noon the bar of
    // the limit's own day is already too old and the file starts a day later; only at exactly
    // midnight is that day kept.
    EXPECT_EQ(*filas.primera(), hoy - dias * DIA + (std::time(nullptr) % DIA ? DIA : 0)) << anos;
  }
  EXPECT_EQ(fuentes()["indice_Y-ES"], Json({{"fuente", "ib"}, {"conId", 0}, {"tipo", "CONTFUT"}}));
}

// The handler runs in the middle of a download, which lets it read the status as a user would see
// it then. It also writes the sources file at that moment, so the download keeps the new entry
// only if it reads the file again before adding its own.
TEST_F(Descarga, ProgressTextsAndEntriesOfOtherWritersKept) {
  std::vector<std::string> vistos;
  tws.barras([&vistos](const PedidoHistorico& p) {
    vistos.push_back(comun::loads(pruebas::leer(descargar::ESTADO()))["actual"].get<std::string>());
    // Another writer adds its entry while the download runs.
    pruebas::escribir(rutas::USUARIO() / "fuentes_datos.json", R"({"forex_EURUSD": {"fuente": "mt5"}})");
    return hasta_ahora(p);
  });
  ib::descargar(orden({item("CL", "FUT", "materia")}, {{"velas", Json::array({"1h"})}, {"anos", 0.5}}), op);
  ASSERT_EQ(vistos.size(), 1u);
  EXPECT_EQ(vistos[0], "CL 1h · pidiendo a IB…");
  EXPECT_EQ(fuentes(), Json({{"forex_EURUSD", {{"fuente", "mt5"}}},
                             {"materia_CL", {{"fuente", "ib"}, {"conId", 1}, {"tipo", "FUT"}}}}));
  // These 21 characters fix the layout of the file: one entry per line, indented by a single
  // space.
  EXPECT_EQ(pruebas::leer(rutas::USUARIO() / "fuentes_datos.json").substr(0, 21), "{\n \"forex_EURUSD\": {\n");
}

// Whether the port is closed or the sources file is broken, the status must end with "en_marcha"
// false, or it would show a download running for ever.
TEST_F(Descarga, ConnectionFailureAndUnreadableSourcesEndTheStatus) {
  ib::descargar(orden({item("A")}, {{"puerto", prueba_ib::puerto_cerrado()}}), op);
  Json e = estado();
  EXPECT_EQ(e["en_marcha"], false);
  EXPECT_EQ(e["hechos"], 0);
  EXPECT_EQ(e["actual"], "");
  ASSERT_EQ(e["errores"].size(), 1u);
  EXPECT_EQ(e["errores"][0].get<std::string>().find("No encuentro TWS ni IB Gateway abiertos con la API activada"), 0u);
  EXPECT_FALSE(fs::exists(rutas::USUARIO() / "fuentes_datos.json"));

  pruebas::escribir(rutas::USUARIO() / "fuentes_datos.json", "{roto");
  ib::descargar(orden({item("A")}), op);
  e = estado();
  EXPECT_EQ(e["en_marcha"], false);
  EXPECT_TRUE(e.contains("fin"));
  ASSERT_EQ(e["errores"].size(), 1u);
  EXPECT_EQ(e["errores"][0].get<std::string>().find("fuentes_datos.json: ValueError"), 0u) << e;
  // The broken file stays byte for byte as it was, and no connection was accepted: the sources are
  // read before TWS is tried.
  EXPECT_EQ(pruebas::leer(rutas::USUARIO() / "fuentes_datos.json"), "{roto");
  EXPECT_EQ(tws.aceptadas(), 0);
}

// ---------------------------------------------------------------------------
// The task entry.

class TareaIB : public Descarga {
 protected:
  // The old answer is removed first, so a task that writes nothing cannot pass with an earlier
  // one. The task returns 0 even when its answer says "ok": false.
  Json correr(const std::vector<std::string>& args) {
    fs::remove(ib::RESULTADO());
    EXPECT_EQ(ib::tarea(args, op), 0);
    return comun::loads(pruebas::leer(ib::RESULTADO()));
  }
};

TEST_F(TareaIB, ProbeSearchAndTheirFailures) {
  const std::string p = std::to_string(tws.puerto());
  EXPECT_EQ(correr({"probar", p}),
            Json({{"ok", true}, {"puerto", tws.puerto()}, {"donde", "puerto " + p}, {"version", 178}}));
  // Port 0 means none was chosen, so the list in the options is tried, which holds only the mock.
  EXPECT_EQ(correr({"probar", "0"})["puerto"], tws.puerto());
  tws.muestras({{12087792, "EUR", "CASH", "IDEALPRO", "USD", {}, "Euro · dólar"}});
  const Json b = correr({"buscar", p, "eur"});
  EXPECT_EQ(b["resultados"][0]["descripcion"], "Euro · dólar");
  EXPECT_NE(pruebas::leer(ib::RESULTADO()).find("dólar"), std::string::npos);
  // No arguments and a command in capitals get the same answer, so commands must match exactly.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"PROBAR", p}})
    EXPECT_EQ(correr(args), Json({{"ok", false}, {"texto", "Orden desconocida"}}));
  EXPECT_EQ(correr({"probar", "abc"}),
            Json({{"ok", false}, {"texto", "invalid literal for int() with base 10: 'abc'"}}));
  tws.fallar(prueba_ib::M_SIMBOLOS, 321, std::string(400, 'x'));
  const Json f = correr({"buscar", p, "eur"});
  EXPECT_EQ(f["ok"], false);
  const std::string texto = f["texto"];
  EXPECT_EQ(texto.size(), 301u);  // 300 characters, one of them two bytes
  EXPECT_EQ(texto.find("IB respondió con el error 321: xxx"), 0u);
}

// The niceness rises by 10 up to the system's maximum of 19, whatever the
// niceness the tests themselves run at.
TEST_F(TareaIB, OnlyTheDownloadLowersThePriorityAndItWritesNoAnswer) {
  auto nice_tras = [this](std::vector<std::string> args) {
    std::pair<int, int> antes_despues;
    // On Linux niceness belongs to the thread, and an ordinary user cannot lower it again. Running
    // the task in a thread of its own keeps the change away from the tests that follow.
    std::thread h([&] {
      antes_despues.first = getpriority(PRIO_PROCESS, 0);
      ib::tarea(args, op);
      antes_despues.second = getpriority(PRIO_PROCESS, 0);
    });
    h.join();
    return antes_despues;
  };
  // A marker that must still be there after the download, which reports through its status file
  // and not through this answer.
  pruebas::escribir(ib::RESULTADO(), "viejo");
  auto [antes, despues] = nice_tras({"descargar", comun::dumps(orden(Json::array()))});
  EXPECT_EQ(despues, std::min(antes + 10, 19)) << "niceness before: " << antes;
  EXPECT_EQ(pruebas::leer(ib::RESULTADO()), "viejo");
  std::tie(antes, despues) = nice_tras({"probar", std::to_string(tws.puerto())});
  EXPECT_EQ(despues, antes);
}

// The launcher's task against the mock: each walk is answered in one pass.
TEST_F(TareaIB, LauncherDownloadsIntoCandleFilesAndSourceRecords) {
  tareas::EJECUTABLE = pruebas::exe_trivela();
  tws.barras([](const PedidoHistorico& p) { return hasta_ahora(p); });
  // Two files exist beforehand, but only indice_ES is recorded as IB's. That one is replaced, so
  // its row at time 1 disappears, while materia_CL is left alone and the new candles go to
  // materia_CL-IB.
  pruebas::escribir(mercado("materia_CL"), "1,1,1,1,1,1\r\n");
  pruebas::escribir(mercado("indice_ES"), "1,1,1,1,1,1\r\n");
  pruebas::escribir(rutas::USUARIO() / "fuentes_datos.json",
                    R"({"indice_ES": {"fuente": "ib", "conId": 0, "tipo": "CONTFUT"}})");
  const Json o = orden({item("CL", "FUT", "materia"), item("ES", "CONTFUT", "indice"), item("MES")},
                       {{"velas", Json::array({"1h"})}, {"anos", 0.5}});
  auto correr_ib = [](std::vector<std::string> args) {
    tareas::Proceso proc = tareas::lanzar("descargar", "ib", tareas::Args(args));
    const std::optional<int> rc = proc.esperar(60);
    // A task that has not ended after 60 seconds is killed and reported as -1000, which fails the
    // comparison with 0.
    if (!rc) proc.matar();
    return rc.value_or(-1000);
  };
  ASSERT_EQ(correr_ib({"descargar", comun::dumps(o)}), 0) << pruebas::leer(rutas::REGISTROS() / "descargar.log");
  EXPECT_EQ(pruebas::leer(mercado("materia_CL")), "1,1,1,1,1,1\r\n");
  // Half a year of hourly candles is about 182 × 24 = 4368 rows, so 4000 leaves some room.
  EXPECT_GT(descargar::_leer(mercado("materia_CL-IB")).size(), 4000u);
  EXPECT_GT(descargar::_leer(mercado("indice_ES")).size(), 4000u);
  EXPECT_FALSE(descargar::_leer(mercado("indice_ES")).contiene(1));
  const Json f = fuentes();
  EXPECT_EQ(f["materia_CL-IB"], Json({{"fuente", "ib"}, {"conId", 1}, {"tipo", "FUT"}}));
  EXPECT_EQ(f["indice_ES"], Json({{"fuente", "ib"}, {"conId", 0}, {"tipo", "CONTFUT"}}));
  const Json e = estado();
  EXPECT_EQ(e["en_marcha"], false);
  EXPECT_EQ(e["hechos"], e["total"]);
  EXPECT_EQ(e["total"], 3);
  EXPECT_EQ(e["actual"], "");
  EXPECT_EQ(e["errores"], Json::array({"MES: IB no reconoce el contrato de MES"}));

  // An order that cannot be read ends the process with a code other than 0, and the reason goes to
  // its log.
  EXPECT_NE(correr_ib({"descargar", "{no es json"}), 0);
  EXPECT_NE(pruebas::leer(rutas::REGISTROS() / "descargar.log").find("ValueError"), std::string::npos);
}
