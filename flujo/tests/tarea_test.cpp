// The flow task as the interface starts it: the test launcher's process
// ("--tarea flujo NAME", fast flow clock) with the scripted generator, examiner
// and robustness test; and, in this process, a failure injected into a round.
#include <csignal>
#include <regex>

#include "flujo/tests/ayuda.hpp"
#include "pruebas/esperar.hpp"
#include "tareas/tareas.hpp"

namespace {

using namespace flujo_prueba;

struct FlujoTarea : ConDatos {
  FlujoTarea() { tareas::EJECUTABLE = pruebas::exe_trivela(); }
  ~FlujoTarea() override {
    tareas::parar_todas();
    tareas::EJECUTABLE.clear();
  }

  // With `suelta_robustez` the robustness test is held until the test creates that file.
  // The examiner started in round 1 idles until the test ends (stopped with
  // every task, or its script gone with the data folder): a slow round must
  // still find it running, as a real examiner would be.
  static void guiones(const Json& corridas, const Json& examenes, const Json& robustez,
                      const fs::path& suelta_robustez = {}) {
    pruebas::escribir(rutas::USUARIO() / "generador_falso.json",
                      comun::dumps(Json{{"pausa", 0.005}, {"corridas", corridas}}));
    pruebas::escribir(rutas::USUARIO() / "examinador_falso.json",
                      comun::dumps(Json{{"pausa", 0.005}, {"bloques", examenes}, {"vida", 3600}}));
    Json robustez_falsa = {{"bloques", robustez}};
    if (!suelta_robustez.empty()) robustez_falsa["esperar"] = suelta_robustez.string();
    pruebas::escribir(rutas::USUARIO() / "robustez_falsa.json", comun::dumps(robustez_falsa));
  }
  static Json aprobada() {
    return Json{{"examen", {{"aprobado", true}}}, {"estres", {{"veredicto", "Pasar a demo"}}}};
  }
  static Json orientativa() { return Json{{"veredicto", "ORIENTATIVA"}, {"hora", "17/12/2026 10:00"}}; }

  static tareas::Proceso lanzar(const std::string& nombre = "demo") {
    return tareas::lanzar("flujo", "flujo", {nombre}, rutas::FLUJOS() / (nombre + ".log"));
  }
  // Exit status of a flow run that must end (within a generous bound).
  static int esperar(tareas::Proceso& p) {
    const auto rc = p.esperar(600);
    if (!rc) p.matar();
    return rc.value_or(-1000);
  }
  // Waits (real time) until the flow's state satisfies `cond`.
  static bool hasta(const std::function<bool(const Json&)>& cond) {
    return pruebas::hasta([&] { return cond(flujo::estado("demo")); });
  }
  static std::string log() { return pruebas::leer(flujo::ruta("demo", "log")); }
};

TEST_F(FlujoTarea, TwoRoundsEndTerminadoWithTheirFinalists) {
  // G00003 is already a finalist of an earlier run, whose log carries over.
  const Json anterior = {{"id", "G00003"}, {"ronda", 4}};
  flujo::guardar_estado("demo", {{"en_marcha", false}, {"registro", {"01/12 10:00 · antes"}}, {"finalistas", {anterior}}});
  pruebas::escribir(flujo::ruta("demo", "parar"), "");  // left from an earlier run
  const Json malas = {{"ops", 3}};
  guiones(Json::array({Json::array({Json{{"banco", {registro("G00001", 2.0, ciegas_buenas()), registro("G00002", 1.0, malas)}}}}),
                       Json::array({Json{{"banco", {registro("G00003", 1.0, ciegas_buenas())}}}})}),
          {{"G00001", aprobada()}, {"G00003", aprobada()}}, {{"G00001", orientativa()}, {"G00003", orientativa()}});
  definicion({{"nombre", "demo"}, {"minutos", 0}, {"generaciones", 2}, {"rondas", 2}});

  tareas::Proceso p = lanzar();
  ASSERT_EQ(esperar(p), 0) << log();
  const Json e = flujo::estado("demo");
  EXPECT_EQ(e["en_marcha"], false);
  EXPECT_EQ(e["paso"], "terminado");
  EXPECT_EQ(e["ronda"], 2);
  EXPECT_TRUE(e["error"].is_null());
  EXPECT_EQ(e["pid"], p.pid());
  EXPECT_TRUE(std::regex_match(e["fin"].get<std::string>(), std::regex("\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d")));
  EXPECT_FALSE(fs::exists(flujo::ruta("demo", "parar")));
  const std::vector<std::string> esperadas = {
      "antes",
      "Flujo «demo» en marcha · 2 rondas · robustez rapida",
      "── Ronda 1 ──",
      "Generando NVDA 4h 2 generaciones · ranking nota",
      "Generación terminada: 2 estrategias nuevas en el banco",
      "Filtro a ciegas: pasan 1 de 2 (G00001)",
      "Examinador arrancado",
      "Examen (7 criterios + azar p < 0.01): aprueban 1 de 1 (G00001)",
      "Prueba de estrés («Pasar a demo»): pasan 1 de 1",
      "Robustez rapida de G00001: ORIENTATIVA",
      "Ronda 1 terminada: 1 finalistas nuevas · 2 en total",
      "── Ronda 2 ──",
      "Generando NVDA 4h 2 generaciones · ranking nota",
      "Generación terminada: 1 estrategias nuevas en el banco",
      "Filtro a ciegas: pasan 1 de 1 (G00003)",
      "Examen (7 criterios + azar p < 0.01): aprueban 1 de 1 (G00003)",
      "Prueba de estrés («Pasar a demo»): pasan 1 de 1",
      "Robustez rapida de G00003: ORIENTATIVA",
      "Ronda 2 terminada: 1 finalistas nuevas · 2 en total",
      "Flujo terminado · 2 finalistas"};
  EXPECT_EQ(lineas(e), esperadas);
  // The log file gets the same lines of this run, each "%d/%m %H:%M " + text.
  std::istringstream salida(log());
  std::string l;
  for (size_t i = 1; i < esperadas.size(); ++i) {
    ASSERT_TRUE(std::getline(salida, l));
    EXPECT_EQ(l.substr(12), esperadas[i]);
  }
  ASSERT_EQ(e["finalistas"].size(), 2u);
  EXPECT_EQ(e["finalistas"][0], anterior);
  Json f = e["finalistas"][1];
  EXPECT_TRUE(std::regex_match(f["hora"].get<std::string>(), std::regex("\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d")));
  f.erase("hora");
  EXPECT_EQ(comun::dumps(f), comun::dumps(Json{{"id", "G00001"}, {"ronda", 1}, {"mercado", "EURUSD"}, {"tf", "1h"},
                                                {"regla", "RSI(14) < 30"}, {"ciegas", ciegas_buenas()},
                                                {"robustez", "rapida"}}));
  EXPECT_EQ(pruebas::leer(flujo::INFORMES() / "G00003_rapida.txt"), "robustez falsa G00003 rapido\n");
}

TEST_F(FlujoTarea, AFinalistTargetAlreadyMetStillRunsOneRound) {
  flujo::guardar_estado("demo", {{"finalistas", {{{"id", "G00009"}}}}});
  guiones(Json::array(), Json::object(), Json::object());
  definicion({{"minutos", 0}, {"generaciones", 1}, {"rondas", 0}, {"finalistas", 1}});
  tareas::Proceso p = lanzar();
  ASSERT_EQ(esperar(p), 0) << log();
  const Json e = flujo::estado("demo");
  EXPECT_EQ(lineas(e), (std::vector<std::string>{"Flujo «demo» en marcha · sin límite de rondas · robustez rapida",
                                                 "── Ronda 1 ──", "Generando NVDA 4h 1 generaciones · ranking nota",
                                                 "Generación terminada: 0 estrategias nuevas en el banco",
                                                 "Filtro a ciegas: pasan 0 de 0",
                                                 "Ronda 1 terminada: 0 finalistas nuevas · 1 en total",
                                                 "Flujo terminado · 1 finalistas"}));
  EXPECT_FALSE(tareas::info("examinador").has_value()) << "no candidates: the examiner is not started";
}

TEST_F(FlujoTarea, AStopDuringGenerationEndsTheRoundAndStopsTheGenerator) {
  guiones(Json::array({Json::array({Json{{"banco", {registro("G00001", 1.0, ciegas_buenas())}}}})}), Json::object(),
          Json::object());
  definicion({{"minutos", 0}, {"rondas", 3}});
  tareas::Proceso p = lanzar();
  ASSERT_TRUE(hasta([](const Json& e) {
    return e.value("paso", "").starts_with("generando · ") && generador::leer_banco().size() == 1;
  })) << log();
  pruebas::escribir(flujo::ruta("demo", "parar"), "");
  ASSERT_EQ(esperar(p), 0) << log();
  const Json e = flujo::estado("demo");
  EXPECT_EQ(e["paso"], "parado");
  EXPECT_EQ(e["en_marcha"], false);
  const auto l = lineas(e);
  ASSERT_GE(l.size(), 2u);
  EXPECT_EQ(l[l.size() - 2], "Generación terminada: 1 estrategias nuevas en el banco");
  EXPECT_EQ(l.back(), "Flujo parado · 0 finalistas");
  EXPECT_TRUE(fs::exists(rutas::USUARIO() / "parar_visto")) << "the generator was told to stop";
  EXPECT_FALSE(fs::exists(flujo::ruta("demo", "parar")));
}

// The flow's generator runs without a limit of its own (generations 0): a flow
// killed while it generates takes its generator with it, which finishes its
// generation and stops as if the user had stopped it.
TEST_F(FlujoTarea, AKilledFlowLeavesNoGeneratorSearching) {
  guiones(Json::array(), Json::object(), Json::object());
  definicion({{"minutos", 0}, {"generaciones", 0}, {"rondas", 1}});
  tareas::Proceso p = lanzar();
  ASSERT_TRUE(hasta([](const Json& e) { return e.value("paso", "").starts_with("generando · "); })) << log();
  const auto generador = tareas::info("generar");
  ASSERT_TRUE(generador);
  p.matar();
  p.esperar();
  EXPECT_TRUE(pruebas::hasta([] { return !tareas::viva("generar"); })) << "the generator still searches";
  EXPECT_TRUE(fs::exists(rutas::USUARIO() / "parar_visto")) << "it was told to stop through its stop file";
}

TEST_F(FlujoTarea, NoDefinitionOrABadNameEndsAtOnce) {
  for (const char* nombre : {"demo", "../x"}) {
    SCOPED_TRACE(nombre);
    tareas::Proceso p = tareas::lanzar("flujo", "flujo", {nombre}, rutas::REGISTROS() / "flujo.log");
    EXPECT_EQ(esperar(p), 1);
  }
  EXPECT_EQ(pruebas::leer(rutas::REGISTROS() / "flujo.log"),
            "No existe el flujo «demo»\nNombre de flujo no válido: «../x»\n");
  EXPECT_TRUE(fs::is_empty(rutas::FLUJOS()));
  EXPECT_THROW(flujo::main("demo"), comun::ErrorPy);
}

// A failure inside a round (here thrown by the clock while the generator runs)
// is recorded, the end steps still run, and the generator that the run started
// is told to stop although the flow was not stopped.
TEST_F(FlujoTarea, AFailureInARoundIsRecordedAndTheGeneratorStopped) {
  guiones(Json::array(), Json::object(), Json::object());
  definicion({{"minutos", 0}});
  std::string largo;
  for (int i = 0; i < 400; ++i) largo += "é";
  reloj.al_dormir = [&](double) { throw std::runtime_error(largo); };
  flujo::main("demo");
  const Json e = flujo::estado("demo");
  const std::string error = "Error: " + largo;
  EXPECT_EQ(e["error"], comun::cortar(error, 300));
  EXPECT_EQ(e["paso"], "terminado");
  EXPECT_EQ(e["en_marcha"], false);
  const auto l = lineas(e);
  ASSERT_GE(l.size(), 2u);
  EXPECT_EQ(l[l.size() - 2], comun::cortar("ERROR: " + error, 300));
  EXPECT_EQ(l.back(), "Flujo terminado · 0 finalistas");
  EXPECT_TRUE(pruebas::hasta([] { return fs::exists(rutas::USUARIO() / "parar_visto"); }))
      << "the generator was told to stop";
}

}  // namespace

namespace {

using namespace flujo_prueba;

// The flow killed (SIGKILL) during generation, during the exam wait and during
// a robustness test: the state shows a run whose process is gone, the log and
// the bank files are whole, and a new run starts at round 1 and keeps the
// earlier finalists and log.
struct FlujoMatar : FlujoTarea, ::testing::WithParamInterface<const char*> {};

TEST_P(FlujoMatar, AKilledRunLeavesWholeFilesAndTheNextRunStartsAfresh) {
  const std::string momento = GetParam();
  // The robustness test is held until the run is killed.
  const fs::path suelta = rutas::USUARIO() / "suelta_robustez";
  flujo::guardar_estado("demo", {{"finalistas", {{{"id", "G00009"}}}}});
  guiones(Json::array({Json::array({Json{{"banco", {registro("G00001", 2.0, ciegas_buenas()),
                                                     registro("G00002", 1.0, {{"ops", 3}})}},
                                         {"archivo", {registro("G00003", 1.0, {})}}}})}),
          momento == "examen" ? Json::object() : Json{{"G00001", aprobada()}}, {{"G00001", orientativa()}},
          suelta);
  definicion({{"minutos", 0}, {"generaciones", momento == "generando" ? 0 : 1}});

  tareas::Proceso p = lanzar();
  ASSERT_TRUE(hasta([&](const Json& e) {
    const std::string paso = e.value("paso", "");
    if (momento == "generando")
      return paso.starts_with("generando · ") && generador::leer_banco().size() == 2;
    return paso.starts_with(momento == "examen" ? "examen · faltan" : "robustez rapida · ");
  })) << log();
  p.matar();
  ASSERT_EQ(p.esperar(), -SIGKILL);
  pruebas::escribir(suelta, "");

  const Json e = flujo::estado("demo");
  EXPECT_EQ(e["en_marcha"], true);
  EXPECT_FALSE(tareas::pid_vivo(e["pid"]));
  EXPECT_EQ(e["finalistas"], Json::array({{{"id", "G00009"}}}));
  std::istringstream salida(log());
  std::string l;
  int n = 0;
  while (std::getline(salida, l)) {
    ++n;
    EXPECT_TRUE(std::regex_match(l, std::regex("\\d\\d/\\d\\d \\d\\d:\\d\\d .+"))) << l;
  }
  EXPECT_EQ(static_cast<size_t>(n), e["registro"].size());
  EXPECT_TRUE(log().ends_with("\n"));
  std::vector<std::string> banco;
  for (const Json& r : generador::leer_banco(generador::Lectura::estricta)) banco.push_back(r["id"]);
  EXPECT_EQ(banco, (std::vector<std::string>{"G00001", "G00002"}));
  EXPECT_EQ(flujo::todas().size(), 3u);
  EXPECT_NO_THROW(generador::leer_de_tipo(generador::RESULTADOS(), Json::object()));

  // The orphaned generator is stopped the way the interface does it.
  if (tareas::viva("generar")) pruebas::escribir(generador::PARAR(), "");
  ASSERT_TRUE(hasta([](const Json&) { return !tareas::viva("generar"); }));
  definicion({{"minutos", 0}, {"generaciones", 1}});
  tareas::Proceso otra = lanzar();
  ASSERT_EQ(esperar(otra), 0) << log();
  const Json d = flujo::estado("demo");
  EXPECT_EQ(d["paso"], "terminado");
  EXPECT_EQ(d["ronda"], 1);
  EXPECT_TRUE(d["error"].is_null());
  EXPECT_EQ(d["finalistas"], Json::array({{{"id", "G00009"}}}));
  const auto antes = lineas(e), despues = lineas(d);
  ASSERT_GT(despues.size(), antes.size());
  EXPECT_TRUE(std::equal(antes.begin(), antes.end(), despues.begin())) << "the log carries over";
  EXPECT_EQ(despues[antes.size()], "Flujo «demo» en marcha · 1 rondas · robustez rapida");
  EXPECT_EQ(despues.back(), "Flujo terminado · 1 finalistas");
}

INSTANTIATE_TEST_SUITE_P(Momentos, FlujoMatar, ::testing::Values("generando", "examen", "robustez"));

}  // namespace
