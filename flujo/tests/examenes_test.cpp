// The exam and stress step: verdicts read from the results file, the wait and
// its time-out, strategies dropped by a full bank, and the examiner's start.
#include "flujo/tests/ayuda.hpp"
#include "tareas/tareas.hpp"

namespace {

using namespace flujo_prueba;

struct FlujoExamenes : ConDatos {
  Json e = Json::object();
  int pasadas = 0;

  FlujoExamenes() {
    tareas::EJECUTABLE = pruebas::exe_trivela();
    reloj.al_dormir = [this](double) { ++pasadas; };
  }
  ~FlujoExamenes() override {
    tareas::parar_todas();
    tareas::EJECUTABLE.clear();
  }
  // An examiner that is alive and does nothing until it is stopped.
  static tareas::Proceso examinador_ocupado() {
    return tareas::lanzar("examinador", "prueba", {"esperar", (rutas::USUARIO() / "nunca").string()});
  }
  static void bloques(const std::string& id, const Json& examen, const Json& estres = nullptr) {
    generador::guardar_resultado(id, "examen", examen);
    if (!estres.is_null()) generador::guardar_resultado(id, "estres", estres);
  }
  static Json veredicto(const char* v) { return Json{{"veredicto", v}}; }
  std::vector<std::string> examenes(const std::vector<std::string>& ids, bool exigir_estres = true) {
    return flujo::examenes("demo", definicion({{"exigir_estres", exigir_estres}}), e, ids);
  }
};

TEST_F(FlujoExamenes, VerdictsSettleTheCandidatesAndTheApprovedPassInTheirOrder) {
  auto otro = examinador_ocupado();
  generador::escribir(generador::BANCO(), Json::array({registro("G00001", 1.0, {}), registro("G00002", 1.0, {}),
                                                       registro("G00003", 1.0, {})}));
  bloques("G00001", {{"aprobado", true}}, veredicto("Pasar a demo"));
  bloques("G00002", {{"aprobado", false}, {"error", "falló"}});
  bloques("G00003", {{"aprobado", true}}, veredicto("Descartar"));
  const std::vector<std::string> ids = {"G00003", "G00001", "G00002", "G00004"};

  EXPECT_EQ(examenes(ids), std::vector<std::string>{"G00001"});
  EXPECT_EQ(lineas(e), (std::vector<std::string>{"G00004 salió del banco (lleno) antes del examen: no cuenta",
                                                 "Examen (7 criterios + azar p < 0.01): aprueban 2 de 4 (G00003, G00001)",
                                                 "Prueba de estrés («Pasar a demo»): pasan 1 de 2"}));
  EXPECT_EQ(e["paso"], "examen · faltan 0 de 4");
  EXPECT_EQ(pasadas, 0);
  EXPECT_EQ(flujo::estado("demo"), e);

  e = Json::object();
  EXPECT_EQ(examenes(ids, false), (std::vector<std::string>{"G00003", "G00001"}));
  EXPECT_EQ(lineas(e).back(), "Examen (7 criterios + azar p < 0.01): aprueban 2 de 4 (G00003, G00001)");
}

// An approved strategy still waiting for its stress result keeps the wait
// going; the wait ends at 8 hours, the comparison being strict.
TEST_F(FlujoExamenes, TheWaitEndsAtEightHours) {
  auto otro = examinador_ocupado();
  generador::escribir(generador::BANCO(), Json::array({registro("G00001", 1.0, {})}));
  bloques("G00001", {{"aprobado", true}});
  // After the first pass the clock jumps so that the next sleep ends at `salto` + 30 s.
  double salto = 0;
  reloj.al_dormir = [&](double t) {
    if (t == 0) reloj.t = RelojFalso::INICIO + salto;
    ++pasadas;
  };
  for (const double s : {28770.0, 28769.5}) {
    SCOPED_TRACE(s);
    e = Json::object();
    pasadas = 0;
    salto = s;
    reloj.t = RelojFalso::INICIO;
    EXPECT_TRUE(examenes({"G00001"}).empty());
    EXPECT_EQ(pasadas, s == 28770.0 ? 1 : 2) << "a pass starts only before 28800 s";
    EXPECT_EQ(lineas(e), (std::vector<std::string>{
                             "Sin veredicto a tiempo: G00001 (quedan para la próxima revisión)",
                             "Examen (7 criterios + azar p < 0.01): aprueban 1 de 1 (G00001)",
                             "Prueba de estrés («Pasar a demo»): pasan 0 de 1"}));
  }
  reloj.t = RelojFalso::INICIO;
  EXPECT_EQ(examenes({"G00001"}, false), std::vector<std::string>{"G00001"});
}

TEST_F(FlujoExamenes, AStopEndsTheWaitAndAnUnreadableBankDropsNobody) {
  auto otro = examinador_ocupado();
  pruebas::escribir(generador::BANCO(), "[{\"id\": ");
  bloques("G00002", {{"aprobado", true}}, veredicto("Pasar a demo"));
  reloj.al_dormir = [&](double) {
    ++pasadas;
    pruebas::escribir(flujo::ruta("demo", "parar"), "");
  };
  testing::internal::CaptureStdout();
  EXPECT_EQ(examenes({"G00001", "G00002"}), std::vector<std::string>{"G00002"});
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(pasadas, 1);
  EXPECT_EQ(lineas(e), (std::vector<std::string>{"Sin veredicto a tiempo: G00001 (quedan para la próxima revisión)",
                                                 "Examen (7 criterios + azar p < 0.01): aprueban 1 de 2 (G00002)",
                                                 "Prueba de estrés («Pasar a demo»): pasan 1 de 1"}));
}

TEST_F(FlujoExamenes, NoCandidatesTouchNothing) {
  EXPECT_TRUE(examenes({}).empty());
  EXPECT_FALSE(tareas::info("examinador").has_value());
  EXPECT_FALSE(fs::exists(flujo::ruta("demo", "estado.json")));
  EXPECT_EQ(e, Json::object());
}

// No examiner alive: the step starts one (the test launcher's scripted one)
// and waits for the verdicts it stores.
TEST_F(FlujoExamenes, TheExaminerIsStartedWhenItIsNotAlive) {
  generador::escribir(generador::BANCO(), Json::array({registro("G00001", 1.0, {})}));
  pruebas::escribir(rutas::USUARIO() / "examinador_falso.json",
                    comun::dumps(Json{{"pausa", 0.05},
                                      {"bloques", {{"G00001", {{"examen", {{"aprobado", true}}},
                                                               {"estres", veredicto("Pasar a demo")}}}}}}));
  EXPECT_EQ(examenes({"G00001"}), std::vector<std::string>{"G00001"});
  EXPECT_EQ(lineas(e).front(), "Examinador arrancado");
  EXPECT_EQ(lineas(e).back(), "Prueba de estrés («Pasar a demo»): pasan 1 de 1");
  const auto ficha = tareas::info("examinador");
  ASSERT_TRUE(ficha.has_value());
  EXPECT_EQ((*ficha)["args"], Json::array({"examinador"}));
}

}  // namespace
