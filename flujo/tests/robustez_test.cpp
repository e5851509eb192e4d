// The robustness step: the mode's report file, task argument, block and top
// verdict; one test at a time; only a block the test stored counts.
#include "flujo/tests/ayuda.hpp"
#include "tareas/tareas.hpp"

namespace {

using namespace flujo_prueba;

struct FlujoRobustez : ConDatos {
  Json e = Json::object();

  FlujoRobustez() { tareas::EJECUTABLE = pruebas::exe_trivela(); }
  ~FlujoRobustez() override {
    tareas::parar_todas();
    tareas::EJECUTABLE.clear();
  }
  // The blocks that the scripted robustness test stores, by id.
  static void guion(const Json& bloques) {
    pruebas::escribir(rutas::USUARIO() / "robustez_falsa.json", comun::dumps(Json{{"bloques", bloques}}));
  }
  static Json veredicto(const char* v) { return Json{{"veredicto", v}, {"hora", "17/12/2026 10:00"}}; }
  std::vector<std::string> robustez(const Json& modo, const std::vector<std::string>& ids) {
    Json d = Json::object();
    if (!modo.is_discarded()) d["robustez"] = modo;
    return flujo::robustez("demo", definicion(d), e, ids);
  }
};

TEST_F(FlujoRobustez, EachModeRunsItsTestAndKeepsItsTopVerdict) {
  guion({{"G00001", veredicto("ORIENTATIVA")}, {"G00002", veredicto("ROBUSTA")}, {"G00003", veredicto("DUDOSA")}});
  const std::vector<std::string> ids = {"G00002", "G00001", "G00003", "G00004"};
  struct Caso {
    const char* nombre;
    Json modo;  // discarded: no key in the definition
    const char* texto;
    const char* informe;
    const char* bloque;
    std::vector<std::string> finales;
  };
  const std::vector<Caso> casos = {
      {"rápida", "rapida", "rapida", "_rapida.txt", "pro_rapida", {"G00001"}},
      {"sin clave", Json(Json::value_t::discarded), "rapida", "_rapida.txt", "pro_rapida", {"G00001"}},
      {"nula", nullptr, "rapida", "_rapida.txt", "pro_rapida", {"G00001"}},
      {"vacía", "", "rapida", "_rapida.txt", "pro_rapida", {"G00001"}},
      {"completa", "completa", "completa", ".txt", "pro", {"G00002"}},
      {"otro valor", "entera", "entera", ".txt", "pro", {"G00002"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::remove(generador::RESULTADOS());
    e = Json::object();
    EXPECT_EQ(robustez(c.modo, ids), c.finales);
    const std::string m = c.texto;
    const std::string rapido = std::string(c.bloque) == "pro" ? "completa" : "rapido";
    EXPECT_EQ(lineas(e), (std::vector<std::string>{
                             "Robustez " + m + " de G00002: ROBUSTA", "Robustez " + m + " de G00001: ORIENTATIVA",
                             "Robustez " + m + " de G00003: DUDOSA", "Robustez " + m + " de G00004: error"}));
    EXPECT_EQ(e["paso"], "robustez " + m + " · G00004 (4 de 4)");
    EXPECT_EQ(pruebas::leer(flujo::INFORMES() / (std::string("G00001") + c.informe)),
              "robustez falsa G00001 " + rapido + "\n");
    EXPECT_EQ(pruebas::leer(flujo::INFORMES() / (std::string("G00004") + c.informe)),
              "robustez falsa G00004 " + rapido + "\nNo encuentro G00004\n")
        << "the task's errors go to the report, not to the flow's log";
    EXPECT_EQ(flujo::resultados("G00003")[c.bloque], veredicto("DUDOSA"));
  }
}

TEST_F(FlujoRobustez, ModeNoAndNoIdsRunNothing) {
  guion({{"G00001", veredicto("ORIENTATIVA")}});
  EXPECT_EQ(robustez("no", {"G00001", "G00002"}), (std::vector<std::string>{"G00001", "G00002"}));
  EXPECT_TRUE(robustez("rapida", {}).empty());
  EXPECT_EQ(e, Json::object());
  EXPECT_FALSE(tareas::info("robustez").has_value());
  EXPECT_TRUE(fs::is_empty(flujo::INFORMES()));
}

// A test that stores nothing leaves an earlier block of the same mode in the
// results: that block is not this test's verdict.
TEST_F(FlujoRobustez, AnEarlierBlockIsNotTheVerdictOfAFailedTest) {
  guion(Json::object());
  generador::guardar_resultado("G00001", "pro_rapida", veredicto("ORIENTATIVA"));
  pruebas::escribir(flujo::INFORMES() / "G00001_rapida.txt", "un informe anterior mucho más largo\n");
  EXPECT_TRUE(robustez("rapida", {"G00001"}).empty());
  EXPECT_EQ(lineas(e), std::vector<std::string>{"Robustez rapida de G00001: error"});
  EXPECT_EQ(pruebas::leer(flujo::INFORMES() / "G00001_rapida.txt"),
            "robustez falsa G00001 rapido\nNo encuentro G00001\n") << "the report is rewritten";
}

TEST_F(FlujoRobustez, AnIdThatIsNoIdNamesNoFile) {
  guion(Json::object());
  EXPECT_TRUE(robustez("rapida", {"../../x", "G1/2"}).empty());
  EXPECT_EQ(lineas(e), (std::vector<std::string>{"Robustez rapida de ../../x: error", "Robustez rapida de G1/2: error"}));
  EXPECT_FALSE(tareas::info("robustez").has_value());
  EXPECT_TRUE(fs::is_empty(flujo::INFORMES()));
  EXPECT_TRUE(flujo::id_valido("G00001"));
  EXPECT_TRUE(flujo::id_valido("G123456"));
  for (const char* malo : {"", "G", "g00001", "G0000a", "X00001", "G00001.txt"}) EXPECT_FALSE(flujo::id_valido(malo)) << malo;
}

TEST_F(FlujoRobustez, OneTestAtATime) {
  guion({{"G00001", veredicto("ORIENTATIVA")}, {"G00002", veredicto("ORIENTATIVA")}});
  std::vector<std::string> pasos;

  // Another test runs: the step waits for it to end, which it does once the step waits.
  const fs::path suelta = datos.ruta() / "suelta";
  auto otra = tareas::lanzar("robustez", "prueba", {"esperar", suelta.string()});
  reloj.al_dormir = [&](double) {
    pruebas::escribir(suelta, "");
    pasos.push_back(flujo::estado("demo").value("paso", ""));
  };
  EXPECT_EQ(robustez("rapida", {"G00001"}), std::vector<std::string>{"G00001"});
  ASSERT_FALSE(pasos.empty());
  EXPECT_EQ(pasos.front(), "robustez · esperando a otra prueba en curso");

  // A stop while it waits ends the step with the finalists so far.
  otra = tareas::lanzar("robustez", "prueba", {"esperar", (datos.ruta() / "nunca").string()});
  e = Json::object();
  reloj.al_dormir = [&](double) { pruebas::escribir(flujo::ruta("demo", "parar"), ""); };
  EXPECT_TRUE(robustez("rapida", {"G00002"}).empty());
  EXPECT_EQ(lineas(e), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(flujo::INFORMES() / "G00002_rapida.txt"));
  // A stop before a strategy's turn: the next one does not start.
  otra.matar();
  otra.esperar();
  EXPECT_TRUE(robustez("rapida", {"G00002"}).empty());
  EXPECT_FALSE(fs::exists(flujo::INFORMES() / "G00002_rapida.txt"));
}

}  // namespace
