// Market data from the interface through the real server: downloads with
// their queue and watcher, the Interactive Brokers probe and search, the
// MetaTrader 5 actions and status, the market search. The tasks "descargar"
// and "ib" are the scripted fakes of the test launcher.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "descargar/descargar.hpp"
#include "descargar/interno.hpp"
#include "ib/ib.hpp"
#include "ib/tests/tws_simulado.hpp"
#include "pruebas/esperar.hpp"
#include "pruebas/mercados.hpp"
#include "rutas/rutas.hpp"
#include "servidor/acciones/descargas.hpp"
#include "servidor/estado/mercados.hpp"
#include "servidor/tests/ayuda.hpp"
#include "tareas/tareas.hpp"

using namespace prueba_servidor;

namespace {

using Segundos = std::chrono::duration<double>;

using pruebas::hasta;

// Real tasks through the test launcher; the examiner counts as running, so
// the watchdog starts nothing.
void tareas_reales(servidor::OpcionesServidor& op) {
  // Only these three functions and viva are replaced, one by one, so whatever else
  // op.servicios.tareas holds stays as the caller left it.
  auto reales = servidor::servicios_reales().tareas;
  op.servicios.tareas.lanzar = reales.lanzar;
  op.servicios.tareas.info = reales.info;
  op.servicios.tareas.parar_todas = reales.parar_todas;
  // The real check is copied into the lambda because `reales` ends with this function. Only the
  // key "examinador" is answered here; any other key gets the true state of its task.
  op.servicios.tareas.viva = [v = reales.viva](const std::string& clave) { return clave == "examinador" || v(clave); };
  op.servicios.mercado.periodo_descarga = std::chrono::milliseconds(20);
  // A probe or search that answers is never cut by a busy machine; the test of
  // the time limit sets a short one against a task that never answers.
  op.servicios.mercado.espera_ib = std::chrono::seconds(120);
}

// SetUp starts no server: each test calls arrancar() itself, so it can change the options or
// prepare files first, and can start a second server within the same test.
class Mercado : public ::testing::Test {
 protected:
  void SetUp() override { tareas::EJECUTABLE = pruebas::exe_trivela(); }
  // The order matters. Some scripts never end, so the download is stopped first. Its watcher may
  // still start the queue, which needs the server and the executable, so both stay until the count
  // of watchers is zero.
  void TearDown() override {
    if (srv) tareas::parar("descargar");
    EXPECT_TRUE(hasta([] { return servidor::acciones::vigilantes_activos() == 0; }));
    srv.reset();
    tareas::EJECUTABLE.clear();
  }
  // `mas` runs after tareas_reales, so a test can override what that sets, such as espera_ib. The
  // new server is built before the assignment drops the old one, so a test that restarts calls
  // srv.reset() first; otherwise both would exist for a moment.
  void arrancar(const std::function<void(servidor::OpcionesServidor&)>& mas = {}) {
    srv = std::make_unique<ServidorDePrueba>([&](servidor::OpcionesServidor& op) {
      tareas_reales(op);
      if (mas) mas(op);
    });
  }
  // A refused action also answers 200: success or failure is in the body, as the pair that par()
  // builds. A body that is not JSON makes the parse throw, which fails the test.
  Json accion(const Json& peticion) {
    auto r = srv->post("/api/accion", comun::dumps_utf8(peticion));
    EXPECT_EQ(r.estado, 200);
    return Json::parse(r.cuerpo);
  }
  Json get(const std::string& objetivo) {
    auto r = srv->get(objetivo);
    EXPECT_EQ(r.estado, 200);
    return Json::parse(r.cuerpo);
  }
  // The file is named after the module for "descargar" and after module and order for "ib", as in
  // ib_probar.txt. It stays in place for later launches until a test writes another.
  void guion(const std::string& nombre, const std::string& texto) {
    pruebas::escribir(rutas::USUARIO() / "falsas" / nombre, texto);
  }
  // The argument lists the fake task of `modulo` was started with, in order.
  std::vector<Json> argumentos(const std::string& modulo) {
    // One JSON array per line, one line per launch, so the size of the result counts the launches.
    // Before the first launch there is no file, the loop reads nothing and the result is empty.
    std::vector<Json> r;
    std::ifstream f(rutas::USUARIO() / "falsas" / (modulo + ".args"));
    for (std::string l; std::getline(f, l);)
      if (!l.empty()) r.push_back(Json::parse(l));
    return r;
  }
  // Waits until the download task and every watcher have ended.
  void sin_descarga() {
    // A dead task is not enough: its watcher outlives it and may start the next block of the
    // queue. A failed ASSERT here leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(hasta([] { return !tareas::viva("descargar") && servidor::acciones::vigilantes_activos() == 0; }));
  }
  Json cola() { return Json::parse(pruebas::leer(servidor::estado().COLA_DESCARGA)); }

  std::unique_ptr<ServidorDePrueba> srv;
};


// The symbols are numbered from `desde`, so blocks of a longer list can be rebuilt:
// ids_de_prueba(50, 1200) gives S1200 to S1249.
std::vector<std::string> ids_de_prueba(int n, int desde = 0) {
  std::vector<std::string> ids;
  for (int i = desde; i < desde + n; ++i) ids.push_back("yahoo:accion:S" + std::to_string(i) + ":1d");
  return ids;
}

// Builds the form in which the download task receives its ids: a single argument with commas
// between them. An empty list gives an empty string.
std::string unir(const std::vector<std::string>& v) {
  std::string r;
  for (const auto& s : v) r += (r.empty() ? "" : ",") + s;
  return r;
}

}  // namespace

TEST_F(Mercado, DescargarAnosTextosYEstadoInicial) {
  arrancar();
  guion("descargar.txt", "salir 0\n");
  struct Caso {
    Json anos;
    const char* texto;
  };
  // The years are kept between 0.25 and 10: 50 drops to 10.0, while 0.1 and -1 rise to 0.25. A
  // numeric string such as "3" is read as a number. Null, zero, empty text and text that is no
  // number give the default of 2.0, but "nan" ends at the upper limit. The task always gets the
  // value with a decimal part.
  const std::vector<Caso> casos = {{50, "10.0"},  {0.1, "0.25"}, {-1, "0.25"}, {"3", "3.0"}, {nullptr, "2.0"},
                                   {"x", "2.0"}, {0, "2.0"},     {"", "2.0"},   {"nan", "10.0"}};
  const std::string ids = "duka:forex:EURUSD:1h,binance:cripto:BTC:5m";
  for (const auto& c : casos) {
    // "x:y" and the number 7 are dropped without failing the request, and the answer counts the
    // two ids that remain, in their order.
    auto r = accion({{"accion", "descargar"}, {"ids", {"duka:forex:EURUSD:1h", "x:y", 7, "binance:cripto:BTC:5m"}},
                     {"anos", c.anos}});
    EXPECT_EQ(r, par(true, "Descargando 2 series. Puedes seguir usando el programa.")) << c.anos;
    // Each case must end before the next one asks, since a request made during a download goes to
    // the queue and launches nothing by itself.
    sin_descarga();
    EXPECT_EQ(argumentos("descargar").back(), Json::array({ids, c.texto})) << c.anos;
  }
  // The status the server writes as it starts a download (the task writes nothing yet).
  guion("descargar.txt", "esperar nunca\n");
  EXPECT_EQ(accion({{"accion", "descargar"}, {"ids", {"yahoo:etf:SPY:1d"}}}),
            par(true, "Descargando 1 serie. Puedes seguir usando el programa."));
  // The file is compared as text, so the order of the keys, the spacing and the unescaped "…" are
  // checked as well.
  EXPECT_EQ(pruebas::leer(descargar::ESTADO()),
            R"({"en_marcha": true, "total": 1, "hechos": 0, "actual": "empezando…", "errores": []})");
  // The task is stopped only once it has noted its arguments: nine cases plus this launch make ten
  // lines. Stopped earlier, it could leave the last case's line as the final one.
  ASSERT_TRUE(hasta([&] { return argumentos("descargar").size() == casos.size() + 1; }));
  tareas::parar("descargar");
  sin_descarga();
  EXPECT_EQ(argumentos("descargar").back(), Json::array({"yahoo:etf:SPY:1d", "2.0"}));
  // Nothing was asked for during a download, and the watchers that looked for a queue at each end
  // created no file either.
  EXPECT_FALSE(fs::exists(servidor::estado().COLA_DESCARGA));
}

TEST_F(Mercado, DescargarHasta200YColaMientrasCorre) {
  arrancar();
  guion("descargar.txt", "esperar nunca\n");
  // 250 valid ids against a limit of 200 per launch: S0 to S199 are downloaded, and S200 to S249
  // are left out of both the launch and the queue.
  auto ids = ids_de_prueba(250);
  Json peticion = {{"accion", "descargar"}, {"ids", ids}};
  EXPECT_EQ(accion(peticion), par(true, "Descargando 200 series. Puedes seguir usando el programa."));
  ASSERT_TRUE(hasta([&] { return argumentos("descargar").size() == 1; }));
  EXPECT_EQ(argumentos("descargar")[0][0], unir(ids_de_prueba(200)));
  EXPECT_EQ(Json::parse(pruebas::leer(descargar::ESTADO()))["total"], 200);

  const std::string elige = "Elige algún mercado.";
  // The ids are checked before the running download is considered, so a request with no valid id
  // is refused instead of being answered as queued. These three have too few parts, a slash in the
  // symbol and ".." as the symbol.
  EXPECT_EQ(accion({{"accion", "descargar"}, {"ids", {"a:b", "duka:forex:EUR/USD:1h", "yahoo:accion:..:1d"}}}),
            par(false, elige));
  EXPECT_EQ(accion({{"accion", "descargar"}, {"ids", Json::array()}}), par(false, elige));
  EXPECT_EQ(accion({{"accion", "descargar"}}), par(false, elige));
  // Neither the 50 ids over the limit nor the refused requests have written a queue.
  EXPECT_FALSE(fs::exists(servidor::estado().COLA_DESCARGA));

  const std::string nuevo = "duka:forex:EURUSD:1h";
  // The queue stores ids only. The 7 years asked for here are lost, and the queued download later
  // starts with 2.0.
  EXPECT_EQ(accion({{"accion", "descargar"}, {"ids", {nuevo}}, {"anos", 7}}),
            par(true, "Hay una descarga en marcha: añadida 1 a la cola. Empezarán al terminar."));
  // The id is already queued and also comes twice in the request, so nothing is added. The answer
  // is still a success, with a count of 0.
  EXPECT_EQ(accion({{"accion", "descargar"}, {"ids", {nuevo, nuevo}}}),
            par(true, "Hay una descarga en marcha: añadidas 0 a la cola. Empezarán al terminar."));
  EXPECT_EQ(cola(), Json::array({nuevo}));
  // Interactive Brokers downloads share the single download slot but have no queue, so the request
  // is refused while another download runs.
  EXPECT_EQ(accion({{"accion", "ib_descargar"}, {"items", {{{"tipo", "STK"}}}}}),
            par(false, "Ya hay una descarga en marcha: espera a que termine."));

  // The running download ends: the watcher starts the queue, with 2 years.
  guion("descargar.txt", "salir 0\n");
  // The script had to be swapped before this stop: the watcher launches the queue soon after, and
  // with the old script that second task would never end.
  tareas::parar("descargar");
  sin_descarga();
  ASSERT_EQ(argumentos("descargar").size(), 2u);
  EXPECT_EQ(argumentos("descargar")[1], Json::array({nuevo, "2.0"}));
  // A used-up queue stays on disk as an empty list; the file is not removed.
  EXPECT_EQ(cola(), Json::array());
}

// A download that dies without writing its end shows as ended, with the
// interruption among its errors: its watcher closes it, and so does a server
// started after it died.
TEST_F(Mercado, UnaDescargaMuertaSeMuestraTerminadaConSuError) {
  arrancar();
  guion("descargar.txt", "hechos 16\nesperar nunca\n");
  EXPECT_EQ(accion({{"accion", "descargar"}, {"ids", {"duka:forex:EURUSD:1h"}}})["ok"], true);
  // The progress must be on disk before the kill, or the check for 16 below would depend on
  // timing.
  ASSERT_TRUE(hasta([] { return pruebas::leer(descargar::ESTADO()).find("\"hechos\": 16") != std::string::npos; }));
  ::kill(static_cast<pid_t>((*tareas::info("descargar"))["pid"].get<int64_t>()), SIGKILL);
  sin_descarga();
  // SIGKILL gave the task no chance to write an end, so `en_marcha` false, the error and `fin`
  // come from the server. The error quotes the last `actual`, which is still the server's own
  // "empezando…".
  Json e = get("/api/estado")["descarga"];
  EXPECT_EQ(e["en_marcha"], false);
  EXPECT_EQ(e["hechos"], 16);
  EXPECT_EQ(e["errores"], Json::array({"La descarga se interrumpió antes de terminar (empezando…)."}));
  EXPECT_TRUE(e.contains("fin"));

  // The second half leaves no watcher to close the download: the status is written while the
  // options are being set, so it is already there when the new server starts.
  srv.reset();
  arrancar([](servidor::OpcionesServidor&) {
    pruebas::escribir(descargar::ESTADO(), R"({"en_marcha": true, "total": 108, "hechos": 16, )"
                                           R"("actual": "16 de 108 meses", "errores": ["X: sin datos"], )"
                                           R"("inicio": "17/12/2026 10:00"})");
  });
  e = get("/api/estado")["descarga"];
  EXPECT_EQ(e["en_marcha"], false);
  EXPECT_EQ(e["actual"], "");
  // The interruption is added after the errors already noted. The text of `actual` moves into the
  // message and the field is emptied, while `inicio` is kept.
  EXPECT_EQ(e["errores"], Json::array({"X: sin datos", "La descarga se interrumpió antes de terminar (16 de 108 meses)."}));
  EXPECT_EQ(e["inicio"], "17/12/2026 10:00");
}

TEST_F(Mercado, LaColaPasaDe200En200SinPerderNinguna) {
  arrancar();
  guion("descargar.txt", "salir 0\n");
  // The two invalid ids come first to show that they take up no place in a block: the first block
  // still holds 200 valid ids.
  Json guardada = Json::array({"no:vale", "yahoo:accion:..:1d"});
  for (const auto& id : ids_de_prueba(250, 1000)) guardada.push_back(id);
  pruebas::escribir(servidor::estado().COLA_DESCARGA, comun::dumps_utf8(guardada));
  EXPECT_TRUE(accion({{"accion", "descargar"}, {"ids", {"yahoo:etf:SPY:1d"}}})["ok"]);
  // Three launches: the SPY request, then S1000 to S1199, then S1200 to S1249. Each watcher starts
  // the next block when its download ends.
  ASSERT_TRUE(hasta([&] { return argumentos("descargar").size() == 3; }));
  sin_descarga();
  auto a = argumentos("descargar");
  // Counted again once everything has ended, so that a launch too many would show.
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[1], Json::array({unir(ids_de_prueba(200, 1000)), "2.0"}));
  EXPECT_EQ(a[2], Json::array({unir(ids_de_prueba(50, 1200)), "2.0"}));
  EXPECT_EQ(cola(), Json::array());

  // A queue of invalid ids only is emptied and starts nothing.
  pruebas::escribir(servidor::estado().COLA_DESCARGA, R"(["x", "duka:forex:A B:1h"])");
  EXPECT_TRUE(accion({{"accion", "descargar"}, {"ids", {"yahoo:etf:SPY:1d"}}})["ok"]);
  sin_descarga();
  // The three earlier launches plus this SPY request make four, so the invalid queue launched
  // nothing.
  EXPECT_EQ(argumentos("descargar").size(), 4u);
  EXPECT_EQ(cola(), Json::array());
}

TEST(Descargas, UnInicioFallidoDevuelveLaColaTomada) {
  pruebas::DatosTemporales datos;
  servidor::cargar();
  servidor::Servicios s = servidor::servicios_reales();
  // Nothing counts as running, so seguir_cola goes as far as launching, and there the launch
  // throws.
  s.tareas.viva = [](const std::string&) { return false; };
  s.tareas.lanzar = [](const std::string&, const std::string&, const std::vector<std::string>&) {
    throw comun::ValueError("no se pudo empezar");
  };
  servidor::ContextoAccion ctx{s, [] {}, [] {}};
  Json guardada = Json::array();
  // With 210 ids the queue is split into a block of 200 and a rest of 10. After the failure both
  // must be back in the file, in the original order.
  for (const auto& id : ids_de_prueba(210)) guardada.push_back(id);
  pruebas::escribir(servidor::estado().COLA_DESCARGA, comun::dumps_utf8(guardada));
  // The failure also reaches the caller; restoring the queue does not hide it.
  EXPECT_THROW(servidor::acciones::seguir_cola(ctx), std::exception);
  EXPECT_EQ(Json::parse(pruebas::leer(servidor::estado().COLA_DESCARGA)), guardada);
}

TEST(Descargas, ElVigilantePideRecargasSinRecargarNunca) {
  struct Caso {
    std::vector<Json> hechos;  // one per poll while the task runs
    std::vector<std::string> esperado;
  };
  // Each round sleeps, asks whether the task lives, then reads `hechos` and reloads only if it has
  // grown. With 0, 0, 2, 2, 5 the reloads come at the first 2 and at the 5. The sixth sleep finds
  // the task ended, which brings one last reload and then the queue. A null `hechos` throws, and
  // then neither the reload nor the queue follows.
  const std::vector<Caso> casos = {
      {{0, 0, 2, 2, 5}, {"dormir", "dormir", "dormir", "recargar", "dormir", "dormir", "recargar", "dormir",
                         "recargar", "cola"}},
      {{}, {"dormir", "recargar", "cola"}},  // the task ended within the first period
      {{nullptr}, {"dormir", "error"}},
  };
  for (const auto& c : casos) {
    std::vector<std::string> pasos;
    size_t poll = 0;
    servidor::acciones::Vigilancia v;
    // Only `hechos` moves `poll` forward, so the task seems alive for exactly as many rounds as
    // the case has values, and for none when the list is empty.
    v.viva = [&] { return poll < c.hechos.size(); };
    v.hechos = [&] { return c.hechos[poll++]; };
    v.recargar = [&] { pasos.push_back("recargar"); };
    v.seguir_cola = [&] { pasos.push_back("cola"); };
    // Records the step and does not wait, so the test takes no real time. It also checks that the
    // watcher passes on the period it was given.
    v.dormir = [&](Segundos d) {
      EXPECT_EQ(d.count(), 0.5);
      pasos.push_back("dormir");
    };
    v.periodo = Segundos(0.5);
    // An exception that leaves the watcher is noted as a step, so its place in the sequence is
    // compared like the others.
    try {
      servidor::acciones::vigilar_descarga(v);
    } catch (const std::exception&) {
      pasos.push_back("error");
    }
    EXPECT_EQ(pasos, c.esperado);
  }
}

TEST_F(Mercado, DescargaDeInteractiveBrokers) {
  arrancar();
  guion("ib_descargar.txt", "esperar nunca\n");
  // Four items that must be dropped: a string, a number, an object without `tipo` and a type that
  // is not accepted. The loop adds 31 valid ones, one more than the limit of 30.
  Json items = Json::array({"STK", 3, Json{{"simbolo", "X"}}, Json{{"tipo", "BOND"}}});
  for (int i = 0; i < 31; ++i)
    items.push_back(Json{{"conId", i}, {"simbolo", "S" + std::to_string(i)}, {"tipo", i % 2 ? "IND" : "CASH"},
                         {"descripcion", "Índice"}});
  auto r = accion({{"accion", "ib_descargar"}, {"items", items}, {"puerto", "7497"}, {"anos", 0}});
  EXPECT_EQ(r, par(true, "Descargando 30 mercados de Interactive Brokers (solo lectura)."));
  // The status the server writes as it starts the task (which writes nothing yet).
  EXPECT_EQ(pruebas::leer(descargar::ESTADO()),
            R"({"en_marcha": true, "total": 60, "hechos": 0, "actual": "conectando con Interactive Brokers…", )"
            R"("errores": []})");
  ASSERT_TRUE(hasta([&] { return argumentos("ib").size() == 1; }));
  tareas::parar("descargar");
  guion("ib_descargar.txt", "salir 0\n");
  sin_descarga();
  Json esperados = Json::array();
  // Positions 4 to 33 hold the first 30 valid items; the one at 34 is over the limit. They reach
  // the task whole, with their description.
  for (size_t i = 4; i < 34; ++i) esperados.push_back(items[i]);
  // The port goes through as the text that was sent. Zero years becomes 10 here, unlike the 2.0 of
  // the ordinary download.
  Json orden = {{"puerto", "7497"}, {"items", esperados}, {"velas", {"1h", "1d"}}, {"anos", 10}};
  ASSERT_EQ(argumentos("ib").size(), 1u);
  EXPECT_EQ(argumentos("ib")[0], Json::array({"descargar", comun::dumps(orden)}));
  // The order is written with non-ASCII characters escaped, so the argument on the command line is
  // plain ASCII.
  EXPECT_NE(argumentos("ib")[0][1].get<std::string>().find(R"("descripcion": "\u00cdndice")"), std::string::npos);

  r = accion({{"accion", "ib_descargar"}, {"items", {items[0], items[4]}}, {"velas", {"1d"}}, {"anos", 3}});
  EXPECT_EQ(r, par(true, "Descargando 1 mercado de Interactive Brokers (solo lectura)."));
  sin_descarga();
  // Without a port the task gets null. The candle sizes and years given replace the defaults, so
  // the total below is one market by one size.
  EXPECT_EQ(argumentos("ib")[1][1],
            comun::dumps(Json{{"puerto", nullptr}, {"items", {items[4]}}, {"velas", {"1d"}}, {"anos", 3}}));
  EXPECT_EQ(Json::parse(pruebas::leer(descargar::ESTADO()))["total"], 1);

  EXPECT_EQ(accion({{"accion", "ib_descargar"}, {"items", {items[2], items[3]}}}),
            par(false, "Elige algún mercado de Interactive Brokers."));
  EXPECT_EQ(argumentos("ib").size(), 2u);
}

TEST_F(Mercado, PruebaYBusquedaDeInteractiveBrokers) {
  arrancar();
  // With "eco" the fake answers with its own arguments, so comparing the answer shows exactly what
  // the server passed to the task.
  auto eco = [](std::vector<std::string> args) { return Json{{"ok", true}, {"args", args}}; };
  guion("ib_probar.txt", "eco\n");
  EXPECT_EQ(get("/api/ib_probar"), eco({"probar", "0"}));
  // Characters that are not digits are removed first and the rest is then cut to five: "74a97123"
  // becomes "7497123" and then "74971". Cutting first would have given "7497".
  EXPECT_EQ(get("/api/ib_probar?puerto=74a97123"), eco({"probar", "74971"}));
  EXPECT_EQ(get("/api/ib_probar?puerto=7497"), eco({"probar", "7497"}));
  guion("ib_buscar.txt", "dormir 0.2\neco\n");
  // 45 characters, six from "ñandú " and 39 more, against a limit of 30. The "+" in the request
  // stands for the space.
  const std::string q45 = "ñandú " + std::string(39, 'x');
  EXPECT_EQ(get("/api/ib_buscar?puerto=4002&q=%C3%B1and%C3%BA+" + std::string(39, 'x')),
            eco({"buscar", "4002", comun::cortar(q45, 30)}));
  EXPECT_EQ(get("/api/ib_buscar"), eco({"buscar", "0", ""}));

  // Two at once: each gets its own answer.
  Json uno, dos;
  // The script sleeps 0.2 seconds before answering, so the two searches overlap. Each thread
  // writes only its own variable, and both are read after the joins.
  std::thread a([&] { uno = get("/api/ib_buscar?q=uno"); });
  std::thread b([&] { dos = get("/api/ib_buscar?q=dos"); });
  a.join();
  b.join();
  EXPECT_EQ(uno, eco({"buscar", "0", "uno"}));
  EXPECT_EQ(dos, eco({"buscar", "0", "dos"}));

  // The task's own answer passes unchanged; an earlier answer is never returned.
  guion("ib_probar.txt", R"(responder {"ok": false, "texto": "Orden desconocida"})");
  EXPECT_EQ(get("/api/ib_probar"), par(false, "Orden desconocida"));
  const Json nada = par(false, "No hubo respuesta de Interactive Brokers.");
  guion("ib_probar.txt", "salir 0\n");
  // The limit is 120 seconds in this server, so an answer within 60 shows that the wait ended with
  // the task.
  auto antes = std::chrono::steady_clock::now();
  EXPECT_EQ(get("/api/ib_probar"), nada);
  // A task that ends without answering is not waited for up to the limit.
  EXPECT_LT(Segundos(std::chrono::steady_clock::now() - antes).count(), 60);
  guion("ib_probar.txt", "responder {\"ok\": tr\n");
  // An answer cut off halfway is not valid JSON and counts as no answer at all.
  EXPECT_EQ(get("/api/ib_probar"), nada);

  // A task that hangs is killed at the time limit.
  srv.reset();
  arrancar([](servidor::OpcionesServidor& op) { op.servicios.mercado.espera_ib = std::chrono::seconds(2); });
  guion("ib_probar.txt", "esperar nunca\n");
  EXPECT_EQ(get("/api/ib_probar"), par(false, "Interactive Brokers no responde. ¿Está TWS abierto y con la API activada?"));
  // The task's record is read from disk to get its pid: the process itself must be gone, not
  // merely left unanswered.
  auto ficha = Json::parse(pruebas::leer(rutas::TAREAS() / "ib_probar.json"));
  EXPECT_FALSE(tareas::pid_vivo(ficha["pid"]));
}

namespace {

// Two installations under `raiz`: T1 with the compiled script, T2 with its source only.
std::vector<fs::path> instalaciones_de_prueba(const fs::path& raiz) {
  pruebas::escribir(raiz / "T1/MQL5/Scripts/Trivela_Exportar.ex5", "ex5");
  pruebas::escribir(raiz / "T2/MQL5/Scripts/Trivela_Exportar.mq5", "mq5");
  return {raiz / "T1/MQL5", raiz / "T2/MQL5"};
}

// The fake import runs while the server handles a request, so it notes its calls under the mutex.
// The test changes `respuesta` and reads `llamadas` only between requests, after accion() has
// returned.
struct Importaciones {
  std::mutex m;
  std::vector<std::pair<std::vector<std::string>, Json>> llamadas;
  std::pair<bool, std::string> respuesta{true, "2 de 2 archivos importados."};
};

}  // namespace

TEST_F(Mercado, EstadoDeMetaTrader) {
  pruebas::CarpetaTemporal raiz;
  // The list is shared with the server's lambda, which reads it on each call. Emptying it later in
  // the test makes the installations disappear without a restart.
  auto inst = std::make_shared<std::vector<fs::path>>(instalaciones_de_prueba(raiz.ruta()));
  arrancar([&](servidor::OpcionesServidor& op) {
    auto& m = op.servicios.mercado;
    m.instalaciones = [inst] { return *inst; };
    // One made-up export per installation, so the answer also shows which installations were
    // passed on.
    m.exportados = [](const std::vector<fs::path>& i) {
      Json l = Json::array();
      for (const auto& p : i) l.push_back(Json{{"ruta", (p / "Files/Trivela/EURUSD_H1.csv").string()}});
      return l;
    };
    m.describir = [](const Json& r) { return "GMT+" + comun::py_str(r.at("desfase")); };
  });
  // The stored text "viejo" must not come back: the text is made from the entry on each request,
  // and "Otro", which has none, gets one too.
  pruebas::escribir(rutas::USUARIO() / "servidores_mt5.json",
                    R"({"Broker-Demo": {"desfase": 2, "regla": "europa", "texto": "viejo"}, "Otro": {"desfase": 0}})");
  const Json servidores = Json::parse(R"({"Broker-Demo": {"desfase": 2, "regla": "europa", "texto": "GMT+2"},
                                          "Otro": {"desfase": 0, "texto": "GMT+0"}})");
  Json r = get("/api/mt5_estado");
  // `script` runs parallel to `instalaciones`: T1 has the compiled file and gives true, T2 has
  // only the source and gives false.
  EXPECT_EQ(r, (Json{{"instalaciones", {(*inst)[0].string(), (*inst)[1].string()}},
                     {"script", {true, false}},
                     {"exportados", {{{"ruta", ((*inst)[0] / "Files/Trivela/EURUSD_H1.csv").string()}},
                                     {{"ruta", ((*inst)[1] / "Files/Trivela/EURUSD_H1.csv").string()}}}},
                     {"servidores", servidores}}));
  inst->clear();
  // The servers come from their own file, so they are still listed when there is no installation.
  EXPECT_EQ(get("/api/mt5_estado"), (Json{{"instalaciones", Json::array()},
                                          {"script", Json::array()},
                                          {"exportados", Json::array()},
                                          {"servidores", servidores}}));
  // A server or a file of the wrong kind is left out; the route still answers.
  pruebas::escribir(rutas::USUARIO() / "servidores_mt5.json", R"({"Malo": [1], "Otro": {"desfase": 0}})");
  EXPECT_EQ(get("/api/mt5_estado")["servidores"], Json::parse(R"({"Otro": {"desfase": 0, "texto": "GMT+0"}})"));
  // Valid JSON that is not an object gives no servers at all, where a single bad entry costs only
  // itself.
  for (const char* malo : {"[1, 2]", "7"}) {
    pruebas::escribir(rutas::USUARIO() / "servidores_mt5.json", malo);
    EXPECT_EQ(get("/api/mt5_estado")["servidores"], Json::object()) << malo;
  }
}

TEST_F(Mercado, InstalarElScriptDeExportacion) {
  pruebas::CarpetaTemporal raiz;
  auto inst = std::make_shared<std::vector<fs::path>>(instalaciones_de_prueba(raiz.ruta()));
  arrancar([&](servidor::OpcionesServidor& op) { op.servicios.mercado.instalaciones = [inst] { return *inst; }; });
  EXPECT_EQ(accion({{"accion", "mt5_instalar_script"}}),
            par(true, "Script instalado en 2 MetaTrader 5. Ábrelo y busca «Trivela_Exportar» en Navegador → Scripts."));
  // T1 is the one checked because it began with the compiled file only, so the source there can
  // only come from the action.
  EXPECT_TRUE(fs::exists((*inst)[0] / "Scripts/Trivela_Exportar.mq5"));
  // Only the source arrives: an installation counts as ready once MetaTrader has compiled it.
  EXPECT_EQ(get("/api/mt5_estado")["script"], Json::array({true, false}));
  inst->clear();
  EXPECT_EQ(accion({{"accion", "mt5_instalar_script"}}),
            par(false, "No encuentro MetaTrader 5 en este ordenador. Instálalo (versión de escritorio) y ábrelo una vez."));
}

TEST_F(Mercado, ImportarDeMetaTrader) {
  pruebas::CarpetaTemporal raiz;
  const std::string a = (raiz.ruta() / "a.csv").string(), b = (raiz.ruta() / "b.csv").string();
  auto imp = std::make_shared<Importaciones>();
  arrancar([&](servidor::OpcionesServidor& op) {
    auto& m = op.servicios.mercado;
    m.instalaciones = [] { return std::vector<fs::path>{"/mt5"}; };
    // These two paths are all that may be imported. The action compares the paths it receives with
    // this list and drops the others.
    m.exportados = [a, b](const std::vector<fs::path>&) { return Json::array({{{"ruta", a}}, {{"ruta", b}}}); };
    m.importar_mt5 = [imp](const std::vector<std::string>& rutas, const Json& manual) {
      std::lock_guard<std::mutex> g(imp->m);
      imp->llamadas.emplace_back(rutas, manual);
      return imp->respuesta;
    };
  });
  // The first list must be in place before it is kept for comparison, or its own late arrival
  // would look like a reload.
  ASSERT_TRUE(hasta([] { return servidor::lista_mercados() != nullptr; }));
  auto lista = servidor::lista_mercados();

  // One path was never exported and the other is no string, so nothing is left and the import is
  // not called.
  EXPECT_EQ(accion({{"accion", "mt5_importar"}, {"rutas", {"/etc/passwd", 5}}}),
            par(false, "Marca algún archivo exportado."));
  EXPECT_EQ(accion({{"accion", "mt5_importar"}}), par(false, "Marca algún archivo exportado."));
  EXPECT_TRUE(imp->llamadas.empty());

  // A failed import reloads nothing.
  imp->respuesta = {false, "0 de 1 archivos importados."};
  EXPECT_EQ(accion({{"accion", "mt5_importar"}, {"rutas", {"/etc/passwd", b}}}), par(false, "0 de 1 archivos importados."));
  // A reload that must not happen gives nothing to wait for, so a fixed pause leaves a wrong one
  // time to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(servidor::lista_mercados(), lista);

  imp->respuesta = {true, "2 de 2 archivos importados."};
  // A's "3" becomes the number 3 and C's -2.7 is cut towards zero to -2. B has an unknown rule, so
  // the whole entry is dropped and its "x" is never converted.
  Json manual = {{"A", {{"desfase", "3"}, {"regla", "eeuu"}}},
                 {"B", {{"desfase", "x"}, {"regla", "otra"}}},
                 {"C", {{"desfase", -2.7}, {"regla", "ninguno"}}}};
  EXPECT_EQ(accion({{"accion", "mt5_importar"}, {"rutas", {b, a}}, {"manual", manual}}),
            par(true, "2 de 2 archivos importados."));
  // A reload puts a new list object in place, so comparing the pointers is enough even if the
  // contents are equal.
  EXPECT_TRUE(hasta([&] { return servidor::lista_mercados() != lista; }));
  ASSERT_EQ(imp->llamadas.size(), 2u);
  EXPECT_EQ(imp->llamadas[0], std::make_pair(std::vector<std::string>{b}, Json()));
  // The files go to the import in the order of the request, b before a, not in that of the
  // exported list.
  EXPECT_EQ(imp->llamadas[1].first, (std::vector<std::string>{b, a}));
  EXPECT_EQ(imp->llamadas[1].second, (Json{{"A", {{"desfase", 3}, {"regla", "eeuu"}}},
                                           {"C", {{"desfase", -2}, {"regla", "ninguno"}}}}));

  // With a valid rule the offset is converted, and "tres" fails. The error comes back as the text
  // of a normal answer, and the import is not reached: the count of calls stays at 2.
  auto r = accion({{"accion", "mt5_importar"}, {"rutas", {a}}, {"manual", {{"A", {{"desfase", "tres"}, {"regla", "europa"}}}}}});
  EXPECT_FALSE(r["ok"]);
  EXPECT_EQ(r["texto"].get<std::string>().rfind("Error: ValueError", 0), 0u) << r;
  EXPECT_EQ(imp->llamadas.size(), 2u);
}

// The action reaches the real import, which finds nothing of the export script in a missing file.
TEST_F(Mercado, LaImportacionDeMetaTraderEsLaReal) {
  arrancar([](servidor::OpcionesServidor& op) {
    op.servicios.mercado.instalaciones = [] { return std::vector<fs::path>{"/mt5"}; };
    op.servicios.mercado.exportados = [](const std::vector<fs::path>&) { return Json::array({{{"ruta", "/mt5/a.csv"}}}); };
  });
  EXPECT_EQ(accion({{"accion", "mt5_importar"}, {"rutas", {"/mt5/a.csv"}}}),
            par(false, "No hay archivos del script de Trivela para importar."));
}

TEST_F(Mercado, BuscarMercado) {
  auto vistas = std::make_shared<std::vector<std::pair<std::string, bool>>>();
  arrancar([vistas](servidor::OpcionesServidor& op) {
    // The wrapper keeps a copy of the search that was configured, taken before it is replaced, so
    // the results are the usual ones and only the arguments are noted.
    op.servicios.mercado.buscar = [vistas, real = op.servicios.mercado.buscar](
                                      const std::string& q, const servidor::MercadosPresentes& hay, bool en_linea) {
      vistas->emplace_back(q, en_linea);
      return real(q, hay, en_linea);
    };
  });
  pruebas::mercado_en_datos("etf", "Y-SPY");
  // The list is loaded here, after the SPY file is written, so the search finds that market
  // without waiting for a reload.
  servidor::cargar_mercados(servidor::servicios_reales().descargar);
  ASSERT_NE(servidor::lista_mercados(), nullptr);
  const std::string cerrado = "http://127.0.0.1:" + std::to_string(pruebas::puerto_cerrado());
  pruebas::poner_fuentes({{"binance_api", cerrado}, {"yahoo_busqueda", cerrado}});
  // Drops what is remembered of Binance, so that the search has to ask the closed port and its
  // failure shows in the header.
  descargar::interno::olvidar_binance();

  // The catalogue's SPY is marked through its daily file. No online source
  // answers: the list is the catalogue's and the header says so.
  auto r = srv->get("/api/buscar_mercado?q=SPY");
  EXPECT_EQ(r.cabecera("X-Sin-Respuesta"), "1");
  Json l = Json::parse(r.cuerpo);
  ASSERT_FALSE(l.empty());
  EXPECT_EQ(l[0]["sim"], "SPY");
  EXPECT_EQ(l[0]["clase"], "etf");
  EXPECT_EQ(l[0]["descargado"], true);
  for (const Json& x : l) EXPECT_EQ(x["origen"], "catálogo") << x;
  // The local search asks no source and says none failed.
  r = srv->get("/api/buscar_mercado?q=SPY&local=1");
  EXPECT_EQ(r.cabecera("X-Sin-Respuesta"), "0");
  EXPECT_EQ(Json::parse(r.cuerpo), l);
  EXPECT_EQ(get("/api/buscar_mercado"), Json::array());
  get("/api/buscar_mercado?q=" + std::string(20, 'a') + "%C3%B1" + std::string(39, 'b'));
  // The request has 60 characters and is cut to 40: 20 "a", the "ñ" and 19 "b". The "ñ" counts as
  // one although it takes two bytes.
  const std::string cortado = std::string(20, 'a') + "ñ" + std::string(19, 'b');
  EXPECT_EQ(*vistas, (std::vector<std::pair<std::string, bool>>{{"SPY", true}, {"SPY", false}, {"", true}, {cortado, true}}));

  // Both sources answer: "0", and their rows follow the catalogue's.
  pruebas::FuenteFalsa fuente;
  pruebas::RespuestaFalsa ticker, quotes;
  ticker.cuerpo = R"([{"symbol": "SPYUSDT", "price": "1"}])";
  quotes.cuerpo = R"({"quotes": [{"quoteType": "ETF", "symbol": "SPYG", "shortname": "Growth"}]})";
  fuente.responder("/api/v3/ticker/price", {ticker});
  fuente.responder("/v1/finance/search", {quotes});
  pruebas::poner_fuentes({{"binance_api", fuente.base()}, {"yahoo_busqueda", fuente.base()}});
  r = srv->get("/api/buscar_mercado?q=SPY");
  EXPECT_EQ(r.cabecera("X-Sin-Respuesta"), "0");
  Json todo = Json::parse(r.cuerpo);
  // One row from each source is added to the catalogue's: Binance's first, Yahoo's last.
  ASSERT_EQ(todo.size(), l.size() + 2) << todo;
  EXPECT_EQ(todo[l.size()]["sim"], "SPYUSDT");
  EXPECT_EQ(todo.back()["sim"], "SPYG");
  // What the fake source answered must not stay in memory for the tests that run after this one.
  descargar::interno::olvidar_binance();
}

TEST_F(Mercado, UnaDescargaDeVerdadLlegaALaListaDeMercados) {
  pruebas::FuenteFalsa fuente;
  arrancar();
  // No guion() is written in this test: the new market has to come from the chart that this local
  // source serves.
  pruebas::poner_fuentes({{"yahoo_grafico", fuente.base()}});
  pruebas::RespuestaFalsa grafico;
  grafico.cuerpo = pruebas::grafico_diario(800);
  fuente.responder("/v8/finance/chart/SPY", {grafico});
  EXPECT_EQ(accion({{"accion", "descargar"}, {"ids", {"yahoo:etf:SPY:1d"}}}),
            par(true, "Descargando 1 serie. Puedes seguir usando el programa."));
  // The list may still be null while the first load runs. The market appears under "Y-SPY", and
  // only once the watcher has reloaded the list.
  auto con_spy = [] {
    auto l = servidor::lista_mercados();
    return l && std::any_of(l->begin(), l->end(), [](const Json& f) { return f["sim"] == "Y-SPY"; });
  };
  // If the wait fails, the task's log is printed, since the cause lies in another process.
  EXPECT_TRUE(hasta(con_spy)) << pruebas::leer(rutas::REGISTROS() / "descargar.log");
  sin_descarga();
  Json e = Json::parse(pruebas::leer(descargar::ESTADO()));
  EXPECT_EQ(e["en_marcha"], false);
  EXPECT_EQ(e["hechos"], 1);
}

TEST_F(Mercado, PruebaYBusquedaContraUnTwsSimulado) {
  prueba_ib::TwsSimulado tws;
  tws.muestras({{756733, "SPY", "STK", "ARCA", "USD", {}, "SPDR S&P 500 ETF"}});
  arrancar();
  const std::string p = std::to_string(tws.puerto());
  // The answer gives the port as a number and again inside a text, so both come from the port the
  // simulator is listening on.
  EXPECT_EQ(get("/api/ib_probar?puerto=" + p),
            (Json{{"ok", true}, {"puerto", tws.puerto()}, {"donde", "puerto " + p}, {"version", 178}}));
  Json r = get("/api/ib_buscar?puerto=" + p + "&q=SPY");
  EXPECT_EQ(r["ok"], true) << r;
  ASSERT_EQ(r["resultados"].size(), 1u) << r;
  EXPECT_EQ(r["resultados"][0]["simbolo"], "SPY");
  // Exactly one search reached the simulator, with the text of the request unchanged.
  EXPECT_EQ(tws.patrones(), std::vector<std::string>{"SPY"});
}

TEST_F(Mercado, DescargaDeInteractiveBrokersContraUnTwsSimulado) {
  prueba_ib::TwsSimulado tws;
  tws.detalles([](const prueba_ib::Pedido&) {
    return std::vector<prueba_ib::DetalleSimulado>{{756733, "SPY", "STK", "ARCA", "USD", "ARCA", "SPDR S&P 500", ""}};
  });
  // The request is taken by value so that its end can be filled in. An empty end gets a fixed
  // date, which keeps the generated bars independent of the clock.
  tws.barras([](prueba_ib::PedidoHistorico p) {
    if (p.fin.empty()) p.fin = "20261217-00:00:00";
    return prueba_ib::barras_generadas(p);
  });
  arrancar();
  Json item = {{"conId", 756733}, {"simbolo", "SPY"}, {"tipo", "STK"}, {"bolsa", "ARCA"}, {"moneda", "USD"}};
  // The port is a number here and a string in the scripted test; the action takes both.
  EXPECT_EQ(accion({{"accion", "ib_descargar"}, {"puerto", tws.puerto()}, {"items", {item}}, {"velas", {"1d"}}, {"anos", 1}}),
            par(true, "Descargando 1 mercado de Interactive Brokers (solo lectura)."));
  sin_descarga();
  Json e = Json::parse(pruebas::leer(descargar::ESTADO()));
  EXPECT_EQ(e["hechos"], 1) << e;
  EXPECT_EQ(e["errores"], Json::array()) << e;
  // The "STK" item is stored under the class "accion", and the source noted for it is what tells
  // this series from a Yahoo one.
  EXPECT_EQ(Json::parse(pruebas::leer(rutas::USUARIO() / "fuentes_datos.json"))["accion_Y-SPY"]["fuente"], "ib");
}
