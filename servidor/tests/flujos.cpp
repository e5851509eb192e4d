// Workflows from the interface: the naming rule, the definition that
// "flujo_guardar" writes, and the states a workflow goes through, on the real
// server with task records standing for the flow task.
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "generador/generador.hpp"
#include "servidor/acciones/sanear.hpp"
#include "servidor/estado/flujos.hpp"
#include "servidor/tests/usuario.hpp"

using namespace prueba_servidor;

namespace {

// The id of a process that has ended.
pid_t pid_muerto() {
  // The child ends at once and is then waited for. Without waitpid it would remain as a zombie,
  // and its id would still belong to an existing process.
  pid_t p = fork();
  // _exit leaves without running the exit handlers or flushing the buffers that the child
  // inherited from the test program.
  if (p == 0) _exit(0);
  waitpid(p, nullptr, 0);
  return p;
}

// A workflow as the browser sends it; `extra` replaces its keys.
Json flujo(const std::string& nombre, const Json& extra = Json::object()) {
  // "x" is a foreign key that saving must drop. "rondas" is 1 because a workflow with neither
  // rounds nor finalists is refused.
  Json f = {{"nombre", nombre},
            {"config", {{"x", 1}, {"piezas", generador::CONFIG_INICIAL()["piezas"]}, {"sim", "TST"}, {"tf", "4h"}}},
            {"rondas", 1}};
  // The merge is shallow: an `extra` with "config" replaces the whole map, so its "piezas" are
  // gone unless the case gives them again.
  f.update(extra);
  return f;
}

Json guardar(ServidorDePrueba& srv, const Json& f, bool lanzar = false) {
  Json p = {{"accion", "flujo_guardar"}, {"flujo", f}};
  // The key is added only when a start is wanted, so the other calls also cover a request that
  // lacks it.
  if (lanzar) p["lanzar"] = true;
  return accion(srv, p);
}

// The files of one workflow share its cleaned name and differ by extension: demo.json is the
// definition, demo.estado.json the state, demo.log the log and demo.parar the stop request.
fs::path archivo(const std::string& n, const std::string& ext) { return rutas::FLUJOS() / (n + "." + ext); }

Json definicion(const std::string& n) { return comun::loads(pruebas::leer(archivo(n, "json"))); }

// Stands in for the flow task, which would write this state itself while it runs.
void estado_flujo(const std::string& n, const Json& e) { pruebas::escribir(archivo(n, "estado.json"), comun::dumps_utf8(e)); }

std::vector<std::string> nombres(const Json& lista) {
  std::vector<std::string> v;
  for (const Json& f : lista) v.push_back(f["nombre"].get<std::string>());
  return v;
}

}  // namespace

TEST(NombreFlujo, ReglaDelNombre) {
  const std::string a39(39, 'a');
  // A run of characters outside the rule becomes one "_", and those at the ends go: in "Prueba
  // Ñandú" the space and the "Ñ" give one "_" and the last "ú" vanishes, leaving "prueba_and".
  // Null, false and 0 count as no name, while 12 and true are taken as text.
  const std::vector<std::pair<Json, std::string>> casos = {
      {"  Mi flujo: EURUSD (H1) ", "mi_flujo_eurusd_h1"},
      {"Prueba Ñandú", "prueba_and"},
      {std::string(60, 'x'), std::string(40, 'x')},
      {a39 + " bbb", a39},  // the "_" left at the cut goes too
      {"¡¿?!...", ""},
      {" \t ", ""},
      {"__a--b__", "a--b"},
      {nullptr, ""},
      {false, ""},
      {0, ""},
      {12, "12"},
      {1.5, "1_5"},
      {true, "true"},
      {Json::array({"A b"}), "a_b"},
  };
  for (const auto& [entrada, esperado] : casos) {
    const std::string n = servidor::nombre_flujo(entrada);
    EXPECT_EQ(n, esperado) << entrada;
    // A cleaned name must stay as it is when cleaned again, since it names the files and also
    // comes back in later requests.
    EXPECT_EQ(servidor::nombre_flujo(n), n) << "idempotent: " << n;
  }
}

TEST(FlujoGuardar, DefinicionEscrita) {
  ServidorDePrueba srv;
  EXPECT_EQ(guardar(srv, flujo("Prueba Ñandú")), par(true, "Flujo «prueba_and» guardado."));
  Json d = definicion("prueba_and");
  // The time of saving depends on the clock, so its shape alone is checked here and the value read
  // is reused in the expected definition.
  ASSERT_TRUE(std::regex_match(d["guardado"].get<std::string>(), std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d)")));
  // The expected settings go through the same sanear() as the server's, so the test doesn't have
  // to repeat the defaults it fills in.
  Json config = {{"sim", "TST"}, {"tf", "4h"}, {"piezas", generador::CONFIG_INICIAL()["piezas"]}};
  ASSERT_EQ(servidor::sanear(config), std::nullopt);
  Json esperada = {{"nombre", "prueba_and"}, {"config", config}, {"minutos", 60.0}, {"generaciones", 0},
                   {"rondas", 1}, {"finalistas", 0},
                   {"filtro", {{"min_ops", 30}, {"min_anual", 10}, {"min_pf", 1.3}, {"max_caida", -25},
                               {"min_sqn", nullptr}, {"min_estabilidad", nullptr}, {"top", 10}}},
                   {"exigir_estres", false}, {"robustez", "rapida"}, {"guardado", d["guardado"]},
                   {"titulo", "Prueba Ñandú"}};
  // Compared as text rather than as values, so the order of the keys and the kind of each number
  // (60.0 against 60) count too.
  EXPECT_EQ(pruebas::leer(archivo("prueba_and", "json")), comun::dumps_utf8(esperada));
  // Saving without "lanzar" must not start a task.
  EXPECT_EQ(srv.falsos().lanzadas, std::vector<std::string>{});
}

TEST(FlujoGuardar, ConversionesYRechazos) {
  ServidorDePrueba srv;
  const std::string numero = "Algún número del flujo no es válido.";
  struct Caso {
    Json extra;
    std::string clave;  // of the definition, or "filtro.KEY"
    Json esperado;      // the stored value; a text reply when `clave` is empty
  };
  // Minutes are held between 5 and 1440 (2 gives 5, 5000 gives 1440), but 0 means the default of
  // 60. Counts drop their decimals when sent as numbers, so 2.7 rounds give 2, while the text
  // "2.5" is refused. "min_ops" never goes below 30, and "top" stays between 1 and 50.
  const std::vector<Caso> casos = {
      {{{"minutos", 2}}, "minutos", 5.0},
      {{{"minutos", 5000}}, "minutos", 1440.0},
      {{{"minutos", 0}}, "minutos", 60.0},
      {{{"minutos", "90"}}, "minutos", 90.0},
      {{{"minutos", "nan"}}, "minutos", 1440.0},
      {{{"minutos", "noventa"}}, "", numero},
      {{{"minutos", Json::array({1})}}, "", numero},
      {{{"rondas", 250}}, "rondas", 100},
      {{{"rondas", 2.7}}, "rondas", 2},
      {{{"rondas", "3"}}, "rondas", 3},
      {{{"rondas", "2.5"}}, "", numero},
      {{{"finalistas", -3}}, "finalistas", 0},
      {{{"finalistas", 80}}, "finalistas", 50},
      {{{"rondas", 0}}, "", "Pon un número de rondas o de finalistas para que el flujo sepa cuándo parar."},
      {{{"filtro", {{"min_ops", 12}}}}, "filtro.min_ops", 30},
      {{{"filtro", {{"min_ops", 45.9}}}}, "filtro.min_ops", 45},
      {{{"filtro", {{"top", 0}}}}, "filtro.top", 1},
      {{{"filtro", {{"top", 80}}}}, "filtro.top", 50},
      {{{"filtro", {{"top", "7.9"}}}}, "filtro.top", 7},
      {{{"filtro", {{"min_sqn", ""}}}}, "filtro.min_sqn", nullptr},
      {{{"filtro", {{"min_sqn", "1.5"}}}}, "filtro.min_sqn", 1.5},
      {{{"filtro", {{"min_anual", 15}}}}, "filtro.min_anual", 15.0},
      {{{"filtro", {{"min_anual", "nan"}}}}, "", numero},
      {{{"filtro", {{"max_caida", "-inf"}}}}, "", numero},
      {{{"filtro", {{"min_pf", "1,4"}}}}, "", numero},
      {{{"robustez", "completa"}}, "robustez", "completa"},
      {{{"robustez", "no"}}, "robustez", "no"},
      {{{"robustez", "COMPLETA"}}, "robustez", "rapida"},
      {{{"exigir_estres", 1}}, "exigir_estres", true},
      // Refusals in their order: the name, then the left panel before any number,
      // then the generator settings before the workflow's own numbers.
      {{{"nombre", " ¡! "}, {"config", nullptr}}, "", "Ponle un nombre al flujo."},
      {{{"config", {{"sim", "TST"}}}, {"minutos", "x"}}, "", "Falta la configuración del panel izquierdo (mercado y señales)."},
      {{{"config", {{"piezas", Json::array({"rsi"})}}}}, "", "Falta la configuración del panel izquierdo (mercado y señales)."},
      {{{"config", {{"sim", "TST"}, {"piezas", Json::array({"rsi"})}, {"min_sqn", "x"}}}, {"minutos", "x"}},
       "",
       "«min_sqn» tiene que ser un número."},
  };
  for (const auto& c : casos) {
    Json f = flujo("caso", c.extra);
    // Each case starts without the file, so finding none after a refusal proves that nothing was
    // written, and finding one proves that this case wrote it.
    fs::remove(archivo("caso", "json"));
    const Json r = guardar(srv, f);
    if (c.clave.empty()) {
      EXPECT_EQ(r, par(false, c.esperado.get<std::string>())) << c.extra;
      EXPECT_FALSE(fs::exists(archivo("caso", "json"))) << c.extra;
      continue;
    }
    ASSERT_EQ(r, par(true, "Flujo «caso» guardado.")) << c.extra;
    const Json d = definicion("caso");
    // "filtro." has seven characters; what follows is the key inside the filter, so "filtro.top"
    // reads d["filtro"]["top"].
    const Json& v = c.clave.starts_with("filtro.") ? d["filtro"][c.clave.substr(7)] : d[c.clave];
    EXPECT_EQ(comun::dumps(v), comun::dumps(c.esperado)) << c.extra;  // 5 and 5.0 differ
  }
  // Foreign keys of the settings are dropped; a workflow that is no map is an error.
  ASSERT_EQ(guardar(srv, flujo("caso"))["ok"], true);
  EXPECT_FALSE(definicion("caso")["config"].contains("x"));
  // A workflow that isn't a map has no sentence of its own: the failure comes back as a reply with
  // "ok" false and the kind of error in its text.
  const Json r = accion(srv, {{"accion", "flujo_guardar"}, {"flujo", 5}});
  EXPECT_EQ(r["ok"], false);
  EXPECT_TRUE(r["texto"].get<std::string>().starts_with("Error: TypeError: ")) << r;
}

TEST(FlujoEstados, EnMarchaInterrumpidoUnoALaVezYBorrado) {
  ServidorDePrueba srv;
  auto& falsos = srv.falsos();
  ASSERT_EQ(guardar(srv, flujo("demo")), par(true, "Flujo «demo» guardado."));
  ASSERT_EQ(guardar(srv, flujo("otro")), par(true, "Flujo «otro» guardado."));

  // Running: this process stands for the flow task.
  const Json corriendo = {{"en_marcha", true}, {"pid", static_cast<int64_t>(getpid())}, {"paso", "generando"}, {"ronda", 1}};
  estado_flujo("demo", corriendo);
  const std::string antes = pruebas::leer(archivo("demo", "json"));
  EXPECT_EQ(guardar(srv, flujo("demo", {{"rondas", 5}})), par(false, "Ese flujo está en marcha: páralo antes de cambiarlo."));
  // The refused change asked for 5 rounds; the file must still hold its earlier text.
  EXPECT_EQ(pruebas::leer(archivo("demo", "json")), antes);
  // "Demo" is cleaned to "demo" before the look-up, so a name typed in capitals finds the same
  // running workflow.
  EXPECT_EQ(accion(srv, {{"accion", "flujo_borrar"}, {"nombre", "Demo"}}), par(false, "Páralo antes de borrarlo."));
  EXPECT_EQ(accion(srv, {{"accion", "flujo_lanzar"}, {"nombre", "otro"}}),
            par(false, "Ya hay un flujo en marcha: solo uno a la vez."));
  // Saved and started at once: the start is refused, the definition stays saved.
  EXPECT_EQ(guardar(srv, flujo("tercero"), true), par(false, "Ya hay un flujo en marcha: solo uno a la vez."));
  EXPECT_TRUE(fs::exists(archivo("tercero", "json")));
  Json lista = leer_ruta(srv, "/api/flujos");
  EXPECT_EQ(nombres(lista), (std::vector<std::string>{"demo", "otro", "tercero"}));
  EXPECT_EQ(lista[0]["estado"], corriendo);
  EXPECT_EQ(lista[0]["flujo"], definicion("demo"));
  // A workflow that has no state file yet is listed with an empty state.
  EXPECT_EQ(lista[1]["estado"], Json::object());

  // Its process died: listed as interrupted (the file unchanged), and it counts as stopped.
  Json muerto = corriendo;
  // The state still says "en_marcha", but its process is gone, as happens when a task is killed
  // before it can write its end.
  muerto["pid"] = pid_muerto();
  estado_flujo("demo", muerto);
  lista = leer_ruta(srv, "/api/flujos");
  // The listing changes two fields of its reply and keeps the rest, such as the pid and the round,
  // as the task left them.
  Json visto = muerto;
  visto["en_marcha"] = false;
  visto["paso"] = "interrumpido";
  EXPECT_EQ(lista[0]["estado"], visto);
  EXPECT_EQ(comun::loads(pruebas::leer(archivo("demo", "estado.json"))), muerto);
  EXPECT_EQ(guardar(srv, flujo("demo", {{"rondas", 5}})), par(true, "Flujo «demo» guardado."));

  // The generator's own search blocks a start.
  falsos.vivas.insert("generar");
  EXPECT_EQ(accion(srv, {{"accion", "flujo_lanzar"}, {"nombre", "demo"}}),
            par(false, "El generador está en marcha con otra búsqueda: páralo antes de lanzar el flujo."));
  falsos.vivas.erase("generar");
  EXPECT_EQ(accion(srv, {{"accion", "flujo_lanzar"}, {"nombre", "nada"}}), par(false, "Flujo no encontrado."));
  EXPECT_EQ(accion(srv, {{"accion", "flujo_lanzar"}, {"nombre", " DEMO "}}), par(true, "Flujo «demo» en marcha."));
  // The fake service notes a start as the task's key, its arguments and its log. The name sent was
  // " DEMO ", so the arguments and the log show the cleaned one.
  EXPECT_EQ(falsos.lanzadas, std::vector<std::string>{"flujo flujo demo > demo.log"});

  // Until the task writes its first state, its record alone says that it runs.
  tarea_viva("flujo", {"demo"});
  EXPECT_EQ(accion(srv, {{"accion", "flujo_lanzar"}, {"nombre", "otro"}}),
            par(false, "Ya hay un flujo en marcha: solo uno a la vez."));
  EXPECT_EQ(guardar(srv, flujo("demo")), par(false, "Ese flujo está en marcha: páralo antes de cambiarlo."));
  EXPECT_EQ(accion(srv, {{"accion", "flujo_borrar"}, {"nombre", "demo"}}), par(false, "Páralo antes de borrarlo."));
  sin_tarea("flujo");

  // A stop request is written for any name; the listing shows definitions only.
  const std::string parada = "El flujo se detendrá al acabar el paso en curso (el generador, al acabar la generación).";
  EXPECT_EQ(accion(srv, {{"accion", "flujo_parar"}, {"nombre", "Sin Flujo"}}), par(true, parada));
  // The stop request is a file whose presence is the message: it is empty, and the name follows
  // the same cleaning rule.
  EXPECT_EQ(pruebas::leer(archivo("sin_flujo", "parar")), "");
  EXPECT_TRUE(fs::exists(archivo("sin_flujo", "parar")));
  EXPECT_EQ(accion(srv, {{"accion", "flujo_parar"}, {"nombre", "demo"}}), par(true, parada));
  pruebas::escribir(archivo("demo", "log"), "registro\n");
  pruebas::escribir(rutas::FLUJOS() / "notas.txt", "x");
  EXPECT_EQ(nombres(leer_ruta(srv, "/api/flujos")), (std::vector<std::string>{"demo", "otro", "tercero"}));

  EXPECT_EQ(accion(srv, {{"accion", "flujo_borrar"}, {"nombre", "demo"}}),
            par(true, "Flujo «demo» borrado (las estrategias y sus resultados se quedan)."));
  // Deleting takes the four files of the workflow, the pending stop request included; one left
  // behind would be found by a later workflow of the same name.
  for (const char* ext : {"json", "estado.json", "log", "parar"}) EXPECT_FALSE(fs::exists(archivo("demo", ext))) << ext;
  EXPECT_EQ(accion(srv, {{"accion", "flujo_borrar"}, {"nombre", "demo"}}), par(false, "Flujo no encontrado."));
}

TEST(FlujoEstados, UnSoloArranqueEntrePeticionesSimultaneas) {
  // The start writes the task's record before it returns, as the real one does.
  ServidorDePrueba srv([](servidor::OpcionesServidor& op) {
    // The replacement writes the record inside the call. The record is what a second request can
    // see, so a start that wrote it later would leave a moment in which both find nothing running.
    op.servicios.tareas.lanzar_con_log = [](const std::string& clave, const std::string&,
                                            const std::vector<std::string>& args, const fs::path&) {
      tarea_viva(clave, args);
    };
  });
  for (const char* n : {"a", "b", "c"}) ASSERT_EQ(guardar(srv, flujo(n))["ok"], true);
  std::vector<std::thread> hilos;
  // Guards the counter alone; the requests are sent outside the lock so that they can overlap.
  std::mutex m;
  int arrancados = 0;
  for (int i = 0; i < 6; ++i)
    hilos.emplace_back([&, i] {
      // Six threads share three names, two for each of a, b and c, so both equal and different
      // workflows compete for the single start.
      const Json r = accion(srv, {{"accion", "flujo_lanzar"}, {"nombre", std::string(1, static_cast<char>('a' + i % 3))}});
      std::lock_guard<std::mutex> g(m);
      arrancados += r["ok"] == true;
    });
  for (auto& h : hilos) h.join();
  EXPECT_EQ(arrancados, 1);
  // Removes the record that the winning start left, which would otherwise still show a flow task
  // running.
  sin_tarea("flujo");
}
