// The generator's actions through the real server: fake tasks, the real
// generator module on a temporary data folder.
#include <algorithm>
#include <thread>

#include "generador/generador.hpp"
#include "pruebas/esperar.hpp"
#include "rutas/rutas.hpp"
#include "servidor/acciones/sanear.hpp"
#include "servidor/estado/mercados.hpp"
#include "servidor/tests/ayuda.hpp"

using namespace prueba_servidor;

namespace {

// Fixes the processor count the server sees, so the core limits under test do not depend on the
// machine running them.
void con_procesadores(servidor::OpcionesServidor& op, unsigned n) {
  op.servicios.equipo.procesadores = [n] { return n; };
}

// Two strategies that can be emptied, one that passed its exam.
void banco_de_prueba() {
  pruebas::escribir(generador::BANCO(),
                    R"([{"id": "G00001", "clave": "a", "nota": 1.0, "gen": {"fam": "x"}},
                        {"id": "G00002", "clave": "b", "nota": 2.0, "gen": {"fam": "x"}},
                        {"id": "G00003", "clave": "c", "nota": 3.0, "gen": {"fam": "y"}}])");
  // The passed exam of G00003 is what keeps it in the bank when Vaciar empties it; the other two
  // have no result at all.
  pruebas::escribir(generador::RESULTADOS(), R"({"G00003": {"examen": {"aprobado": true}}})");
}

}  // namespace

// Follows one configuration file through a start, a refused second start, a stop, an endless start
// and a set of rejected requests. The fake task stays alive until the test erases its key, so the
// order of these steps matters.
TEST(AccionesGenerador, IniciarYParar) {
  ServidorDePrueba srv;
  auto& f = srv.falsos();
  mercado_publicado(srv);
  const std::string desconocida = "Acción desconocida.";
  EXPECT_EQ(accion(srv, {{"accion", "nada"}}), par(false, desconocida));
  // A request without the "accion" key gets the same answer as an unknown name.
  EXPECT_EQ(accion(srv, {{"x", 1}}), par(false, desconocida));

  // The request's numbers are limited and foreign keys dropped; the file is the whole configuration.
  pruebas::escribir(generador::PARAR(), "");
  // A stop file left from an earlier run is put in place first, because a start has to remove it
  // or the new search would find it waiting.
  auto r = accion(srv, {{"accion", "iniciar"}, {"config", {{"poblacion", 1000}, {"generaciones", 500000}, {"x", 1}}}});
  EXPECT_EQ(r, par(true, "Generador en marcha."));
  EXPECT_FALSE(fs::exists(generador::PARAR()));
  // The expected file is built from the defaults, passed through the same clean-up, with the two
  // limited numbers on top: 1000 becomes 400 and 500000 becomes 100000. The key "x" is absent. The
  // comparison is of the bytes, so key order and number format count too.
  Json esperado = generador::CONFIG_INICIAL();
  servidor::sanear(esperado);
  esperado["poblacion"] = 400;
  esperado["generaciones"] = 100000;
  EXPECT_EQ(pruebas::leer(generador::CONFIG()), comun::dumps_utf8(esperado));
  EXPECT_EQ(f.lanzadas, std::vector<std::string>{"generar generador"});

  // Alive: refused, the file stays as it was.
  std::string antes = pruebas::leer(generador::CONFIG());
  // The fake launch put "generar" among the live tasks, which is why this second start is refused.
  EXPECT_EQ(accion(srv, {{"accion", "iniciar"}, {"config", {{"poblacion", 30}}}}),
            par(false, "El generador ya está en marcha."));
  EXPECT_EQ(pruebas::leer(generador::CONFIG()), antes);

  // "parar" makes the stop file whether or not the generator runs.
  EXPECT_EQ(accion(srv, {{"accion", "parar"}}), par(true, "Se detendrá al acabar la generación en curso."));
  EXPECT_EQ(pruebas::leer(generador::PARAR()), "");
  // Stands for the task having ended; without it the next start would be refused as already
  // running.
  f.vivas.erase("generar");

  // A negative number of generations is raised to 0, which means no limit, so the reply adds that
  // the search goes on until it is stopped.
  r = accion(srv, {{"accion", "iniciar"}, {"config", {{"generaciones", -5}}}});
  EXPECT_EQ(r, par(true, "Generador en marcha. Seguirá hasta que lo pares."));
  EXPECT_EQ(Json::parse(pruebas::leer(generador::CONFIG()))["generaciones"], 0);
  f.vivas.erase("generar");

  // A null `respuesta` marks a case where just the start of the error text is checked, not the
  // whole reply.
  struct Caso {
    Json config;
    Json respuesta;
  };
  // The texts "1,5" and "muchas" are not numbers, but they are refused differently: the first with
  // a message naming the field, the second as a ValueError. In the last case 1e300 causes no error
  // of its own and the missing signals are what gets reported.
  const std::vector<Caso> rechazos = {
      {{{"piezas", Json::array()}}, par(false, "Elige al menos una señal.")},
      {{{"min_sqn", "1,5"}}, par(false, "«min_sqn» tiene que ser un número.")},
      {{{"generaciones", "muchas"}}, Json()},
      {{{"generaciones", 1e300}, {"piezas", nullptr}}, par(false, "Elige al menos una señal.")},
  };
  // Removed so that a file found after a rejected case could have come from that case alone.
  fs::remove(generador::CONFIG());
  for (const auto& c : rechazos) {
    r = accion(srv, {{"accion", "iniciar"}, {"config", c.config}});
    if (c.respuesta.is_null()) {
      EXPECT_FALSE(r["ok"]);
      EXPECT_TRUE(r["texto"].get<std::string>().starts_with("Error: ValueError")) << r;
    } else {
      EXPECT_EQ(r, c.respuesta) << c.config;
    }
    EXPECT_FALSE(fs::exists(generador::CONFIG())) << c.config;
  }
  // The two accepted starts above; none of the rejected ones launched a task.
  EXPECT_EQ(f.lanzadas.size(), 2u);
}

// Checking for a live task and launching it must be one step for the server: if two requests could
// pass the check together, two generators would write the same files.
TEST(AccionesGenerador, DosIniciarALaVezArrancanUnaTarea) {
  ServidorDePrueba srv;
  auto& f = srv.falsos();
  mercado_publicado(srv);
  std::vector<std::thread> hilos;
  // Sized before the threads start, so each one writes its own element and the vector does not
  // move under them.
  std::vector<Json> respuestas(6);
  for (size_t i = 0; i < respuestas.size(); ++i)
    hilos.emplace_back([&, i] { respuestas[i] = accion(srv, {{"accion", "iniciar"}}); });
  for (auto& h : hilos) h.join();
  EXPECT_EQ(f.lanzadas, std::vector<std::string>{"generar generador"});
  // The other five replies are refusals. The request has no configuration, so the winning text is
  // the one for a search without a generation limit, the default.
  EXPECT_EQ(std::count(respuestas.begin(), respuestas.end(), par(true, "Generador en marcha. Seguirá hasta que lo pares.")), 1);
}

// A search of a market without candles at its timeframe, of no market, or of
// a portfolio with fewer than two markets with candles is refused with what
// to do, before anything is written or started.
TEST(AccionesGenerador, IniciarSinDatosNoArrancaNada) {
  ServidorDePrueba srv;
  auto& f = srv.falsos();
  mercado_publicado(srv, "TST");
  const std::string datos = ": descárgalos o impórtalos en la vista Datos y vuelve a iniciar.";
  struct Caso {
    Json config;
    std::string texto;
  };
  // An empty configuration falls back on the default market, NVDA in 4h. TST has hourly candles as
  // a share, so it fails in 1m, and also in 1h when asked for as forex, because the class is part
  // of the match. The portfolio has TST alone with candles, one short of the two it needs.
  const std::vector<Caso> casos = {
      {Json::object(), "NVDA no tiene datos en 4h" + datos},
      {{{"sim", "TST"}, {"tf", "1m"}}, "TST no tiene datos en 1m" + datos},
      {{{"clase", "forex"}, {"sim", "TST"}, {"tf", "1h"}}, "TST no tiene datos en 1h" + datos},
      {{{"sim", ""}, {"tf", ""}}, "Elige un mercado con datos. Si aún no tienes ninguno, descárgalo o impórtalo en la vista Datos."},
      {{{"sim", "TST"}, {"tf", "1h"}, {"cartera", {"TST", "NVDA"}}}, "La cartera necesita al menos dos mercados con datos en 1h" + datos},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(accion(srv, {{"accion", "iniciar"}, {"config", c.config}}), par(false, c.texto)) << c.config;
    EXPECT_FALSE(fs::exists(generador::CONFIG())) << c.config;
  }
  EXPECT_TRUE(f.lanzadas.empty());
  // With candles the same search starts.
  mercado_publicado(srv, "NVDA");
  // The same portfolio as in the last case above, accepted now that both of its markets have
  // hourly candles.
  EXPECT_EQ(accion(srv, {{"accion", "iniciar"}, {"config", {{"sim", "TST"}, {"tf", "1h"}, {"cartera", {"TST", "NVDA"}}}}})["ok"], true);
  EXPECT_EQ(f.lanzadas, std::vector<std::string>{"generar generador"});
}

// An exam may be asked for again while one runs, but a reserve test may not, and the reserve also
// has a limit of two attempts. The fake tasks stay alive through the whole test.
TEST(AccionesGenerador, ExamenYReserva) {
  ServidorDePrueba srv;
  auto& f = srv.falsos();
  banco_de_prueba();
  EXPECT_EQ(accion(srv, {{"accion", "examen"}, {"id", "G00009"}}), par(false, "Estrategia no encontrada."));
  EXPECT_EQ(accion(srv, {{"accion", "reserva"}}), par(false, "Estrategia no encontrada."));
  EXPECT_EQ(accion(srv, {{"accion", "examen"}, {"id", "G00001"}}), par(true, "Examen en curso: tarda unos minutos."));
  // The first exam is still alive here, and a repeat is launched all the same.
  EXPECT_EQ(accion(srv, {{"accion", "examen"}, {"id", "G00001"}}), par(true, "Examen en curso: tarda unos minutos."));
  EXPECT_EQ(accion(srv, {{"accion", "reserva"}, {"id", "G00002"}}), par(true, "Prueba en la reserva en curso."));
  // Refused because the fake keeps "reserva" alive after the previous request.
  EXPECT_EQ(accion(srv, {{"accion", "reserva"}, {"id", "G00002"}}), par(false, "Ya hay una prueba de reserva en curso."));
  // With both attempts of this month spent, that refusal comes first.
  std::string hora = comun::hora_local("%d/%m/%Y %H:%M");
  // The two attempts are recorded in different ways, one as just asked for and one as finished
  // with its time, and both count. They carry the present time so that they fall in the current
  // month. The earlier reserve task is still alive, so the reply also shows which of the two
  // refusals wins.
  pruebas::escribir(generador::RESULTADOS(), comun::dumps_utf8(Json{{"G00001", {{"reserva_pedida", hora}}},
                                                                      {"G00002", {{"reserva", {{"hora", hora}}}}}}));
  EXPECT_EQ(accion(srv, {{"accion", "reserva"}, {"id", "G00002"}}), par(false, "Ya se han usado los 2 intentos de la reserva."));
  // Two exams and one reserve test; the refused requests left no launch behind.
  EXPECT_EQ(f.lanzadas, (std::vector<std::string>{"examen generador examen G00001", "examen generador examen G00001",
                                                   "reserva generador reserva G00002"}));
  // A number is compared by its text.
  pruebas::escribir(generador::BANCO(), R"([{"id": "12"}])");
  EXPECT_EQ(accion(srv, {{"accion", "examen"}, {"id", 12}}), par(true, "Examen en curso: tarda unos minutos."));
}

TEST(AccionesGenerador, Editor) {
  ServidorDePrueba srv;
  auto& f = srv.falsos();
  const Json falta = par(false, "Elige mercado y temporalidad en el panel izquierdo.");
  // A missing timeframe and an empty one, in the next check, are treated alike.
  EXPECT_EQ(accion(srv, {{"accion", "editor_probar"}, {"config", {{"sim", "SPY"}}}}), falta);
  EXPECT_EQ(accion(srv, {{"accion", "editor_guardar"}, {"config", {{"sim", "SPY"}, {"tf", ""}}}}), falta);
  // The fixed seed gives the same strategy on each run, so a failure can be repeated.
  comun::Azar azar(7);
  Json gen = generador::al_azar(generador::CONFIG_INICIAL(), azar);
  // Asks for the rules of the same strategy on one side of the market; a null `lado` leaves the
  // key out of the request. The reply's "texto" is itself a JSON document, hence the second parse.
  auto reglas = [&](const Json& lado) {
    Json cfg = {{"clase", "etf"}, {"sim", "SPY"}, {"tf", "1h"}};
    if (!lado.is_null()) cfg["lado"] = lado;
    Json r = accion(srv, {{"accion", "editor_probar"}, {"config", cfg}, {"gen", gen}, {"solo_reglas", true}});
    EXPECT_TRUE(r["ok"]) << r;
    return Json::parse(r["texto"].get<std::string>())["reglas"];
  };
  // The side is read by its sign: 1 and 2 give the buying rules, while 0, -1 and -3 give the
  // selling ones. Without a side it is a purchase, and the text "-3" counts as the number.
  const Json compra = reglas(1), venta = reglas(-1);
  EXPECT_NE(compra, venta);
  EXPECT_EQ(reglas(Json()), compra);
  EXPECT_EQ(reglas(2), compra);
  EXPECT_EQ(reglas(0), venta);
  EXPECT_EQ(reglas(-3), venta);
  EXPECT_EQ(reglas("-3"), venta);
  // A side that is not a number is an error, not a fall back to buying.
  Json r = accion(srv, {{"accion", "editor_probar"}, {"config", {{"sim", "SPY"}, {"tf", "1h"}, {"lado", "x"}}}});
  EXPECT_TRUE(r["texto"].get<std::string>().starts_with("Error: ValueError")) << r;

  // Saving is refused while the generator runs; testing is not.
  f.vivas.insert("generar");
  // Both the generator and the editor write the bank, so the live task blocks saving; the test of
  // rules that follows writes nothing there and still works.
  EXPECT_EQ(accion(srv, {{"accion", "editor_guardar"}, {"config", {{"sim", "SPY"}, {"tf", "1h"}}}, {"gen", gen}}),
            par(false, "El generador está en marcha: páralo antes de guardar a mano (los dos escriben en el banco)."));
  EXPECT_EQ(reglas(1), compra);
}

// Checks the limits of each setting, the order in which they are reported and how the saved
// capital is written in the reply.
TEST(AccionesGenerador, Ajustes) {
  struct Caso {
    unsigned procesadores;
    Json ajustes;
    Json respuesta;
  };
  const Json numeros = par(false, "Los ajustes tienen que ser números.");
  const Json capital = par(false, "El capital va de 100 $ a 100 millones.");
  const auto guardado = [](const std::string& c) {
    return par(true, "Ajustes guardados (capital " + c + " $). Se aplican en las próximas búsquedas.");
  };
  // The generator's upper limit follows the processors: 8 with 16 of them, 2 with 2, and 4 when
  // the count is 0. With 4.01 examiner cores and a capital of 50 both are out of range, and the
  // cores are reported. The capital is shown rounded, with dots for thousands, so 1234567.5 reads
  // 1.234.568.
  const std::vector<Caso> casos = {
      {16, {{"capital", "abc"}}, numeros},
      {16, {{"capital", "1,5"}}, numeros},
      {16, {{"capital", "nan"}}, numeros},
      {16, {{"capital", nullptr}}, numeros},
      {16, {{"capital", 50}}, capital},
      {16, {{"capital", 1e9}}, capital},
      {16, {{"cpu_examinador", 4.01}, {"capital", 50}}, par(false, "Los núcleos del examinador van de 0,1 a 4.")},
      {16, {{"cpu_generador", 9}}, par(false, "Los núcleos del generador van de 0,2 a 8.")},
      {2, {{"cpu_generador", 3}}, par(false, "Los núcleos del generador van de 0,2 a 2.")},
      {0, {{"cpu_generador", 5}}, par(false, "Los núcleos del generador van de 0,2 a 4.")},
      {2, {{"cpu_generador", 2}}, guardado("10.000")},
      {16, {{"cpu_examinador", 4}}, guardado("10.000")},
      {16, {{"capital", 100}}, guardado("100")},
      {16, {{"capital", "25000"}, {"mejoras_examen", true}}, guardado("25.000")},
      {16, Json::object(), guardado("10.000")},
      {16, {{"capital", 1234567.5}}, guardado("1.234.568")},
  };
  for (const auto& c : casos) {
    // A new server and data folder for each case, so a capital saved by one does not show up in
    // the next, where 10.000 is the untouched default.
    ServidorDePrueba srv([&](servidor::OpcionesServidor& op) { con_procesadores(op, c.procesadores); });
    EXPECT_EQ(accion(srv, {{"accion", "ajustes"}, {"ajustes", c.ajustes}}), c.respuesta) << c.ajustes;
    if (c.ajustes.contains("mejoras_examen")) {
      // Settings are stored as numbers, so true is kept as 1.0.
      EXPECT_EQ(rutas::ajustes()["mejoras_examen"], 1.0);
      // An empty map saves nothing new and shows the stored capital.
      EXPECT_EQ(accion(srv, {{"accion", "ajustes"}, {"ajustes", Json::object()}}), guardado("25.000"));
    }
  }
}

// A damaged settings file is not silently replaced: it is kept beside, the
// new value is saved over the defaults, and the reply says so.
TEST(AccionesGenerador, AjustesDanados) {
  const std::string aviso =
      " El archivo de ajustes estaba dañado: se guarda aparte como ajustes.json.dañado y los demás ajustes vuelven a "
      "sus valores por defecto.";
  // A cut-off object, two valid JSON texts that are not objects, and an object behind a byte order
  // mark: all four count as damaged. The 5000 in them is not rescued, so the reply shows the
  // default capital of 10.000.
  for (const std::string& danado : {std::string("{\"capital\": 5000"), std::string("[1, 2]"), std::string("null"),
                                   std::string("\xef\xbb\xbf{\"capital\": 5000}")}) {
    SCOPED_TRACE(danado);
    ServidorDePrueba srv;
    pruebas::escribir(rutas::AJUSTES(), danado);
    EXPECT_EQ(accion(srv, {{"accion", "ajustes"}, {"ajustes", {{"cpu_examinador", 2}}}}),
              par(true, "Ajustes guardados (capital 10.000 $). Se aplican en las próximas búsquedas." + aviso));
    // The literal is split after \xb1 because the letters "ad" are hexadecimal digits too and
    // would be taken as part of the escape.
    EXPECT_EQ(pruebas::leer(rutas::AJUSTES().string() + "." "da\xc3\xb1" "ado"), danado);
    Json esperado = rutas::AJUSTES_INICIALES();
    // Written as 2.0 because the saved settings hold floating-point numbers, although the request
    // sent the integer 2.
    esperado["cpu_examinador"] = 2.0;
    EXPECT_EQ(comun::loads(pruebas::leer(rutas::AJUSTES())), esperado);
    // Sound now: the next save says nothing more.
    EXPECT_EQ(accion(srv, {{"accion", "ajustes"}, {"ajustes", Json::object()}}),
              par(true, "Ajustes guardados (capital 10.000 $). Se aplican en las próximas búsquedas."));
  }
}

// Emptying moves strategies to the archive and keeps those that passed an exam or were tried on
// the reserve.
TEST(AccionesGenerador, Vaciar) {
  ServidorDePrueba srv;
  auto& f = srv.falsos();
  banco_de_prueba();
  f.vivas.insert("generar");
  EXPECT_EQ(accion(srv, {{"accion", "vaciar"}}), par(false, "Para el generador antes de vaciar el banco."));
  f.vivas.erase("generar");
  const std::string conservan = " Se conservan 1 (aprobadas en el examen o probadas en la reserva).";
  EXPECT_EQ(accion(srv, {{"accion", "vaciar"}}), par(true, "Banco vaciado: 2 estrategias al archivo." + conservan));
  // A second run finds nothing left to move, yet still counts the kept G00003, and it is not an
  // error.
  EXPECT_EQ(accion(srv, {{"accion", "vaciar"}}), par(true, "Banco vaciado: 0 estrategias al archivo." + conservan));
  pruebas::escribir(generador::BANCO(), R"([{"id": "G00004", "clave": "d", "nota": 1.0, "gen": {"fam": "x"}}])");
  // Without results nothing is protected, so G00004 goes to the archive and the sentence about
  // kept strategies disappears.
  pruebas::escribir(generador::RESULTADOS(), "{}");
  EXPECT_EQ(accion(srv, {{"accion", "vaciar"}}), par(true, "Banco vaciado: 1 estrategias al archivo."));
}

TEST(AccionesGenerador, RecargarMercados) {
  ServidorDePrueba srv;
  std::string t;
  // Hourly rows: the time in seconds grows by 3600 from one to the next.
  for (int i = 0; i < 500; ++i) t += std::to_string(1600000000 + i * 3600) + ",10,11,9,10.5,1\n";
  pruebas::escribir(rutas::MERCADOS() / "forex_ZZZ.csv", t);
  EXPECT_EQ(accion(srv, {{"accion", "recargar_mercados"}}), par(true, "Releyendo los mercados…"));
  std::shared_ptr<const Json> lista;
  // The reply above comes before the files have been read, so the list is polled. Each look takes
  // a shared pointer to one published list, which stays valid after the loop even if the server
  // publishes another.
  pruebas::hasta([&] { return (lista = servidor::lista_mercados()) && !lista->empty(); });
  ASSERT_TRUE(lista && lista->size() == 1u);
  EXPECT_EQ((*lista)[0]["sim"], "ZZZ");
}
