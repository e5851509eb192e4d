// The generation step against real task processes: the test launcher's
// scripted generator (or the real one), under the fake flow clock.
#include <optional>
#include <regex>

#include "flujo/tests/ayuda.hpp"
#include "pruebas/esperar.hpp"
#include "tareas/tareas.hpp"

namespace {

using namespace flujo_prueba;

struct FlujoGenerar : ConDatos {
  Json e = Json::object();
  // Flow time of each sleep at which the generator's stop file was (or had
  // been) there.
  std::vector<double> paradas;
  std::vector<std::string> pasos;

  FlujoGenerar() {
    tareas::EJECUTABLE = pruebas::exe_trivela();
    reloj.al_dormir = [this](double t) {
      if (fs::exists(generador::PARAR()) || fs::exists(rutas::USUARIO() / "parar_visto")) paradas.push_back(t);
      pasos.push_back(flujo::estado("demo").value("paso", ""));
    };
  }
  ~FlujoGenerar() override { tareas::EJECUTABLE.clear(); }

  // The scripted generator's generations (see principal/tareas_prueba/generador.cpp).
  static void guion(const Json& generaciones) {
    pruebas::escribir(rutas::USUARIO() / "generador_falso.json",
                      comun::dumps(Json{{"pausa", 0.005}, {"corridas", Json::array({generaciones})}}));
  }
  // Waits (real time) until the generator has written generation `g`.
  static void esperar_generacion(std::int64_t g) {
    EXPECT_TRUE(pruebas::hasta([&] {
      const Json est = generador::leer(generador::ESTADO(), Json::object());
      return est.is_object() && est.value("generacion", 0) >= g;
    })) << "the generator never reached generation " << g;
  }
  std::vector<std::string> lineas() const { return flujo_prueba::lineas(e); }
};

TEST_F(FlujoGenerar, TheTimeLimitStopsTheGeneratorAtTheFirstPollPastIt) {
  generador::escribir(generador::BANCO(), Json::array({registro("G00001", 1.0, ciegas_buenas())}));
  generador::anexar_archivo(generador::BASE() / generador::ARCHIVO_PROBADAS, registro("G00002", 1.0, {}));
  // The second generation's strategy has already left the bank: it still counts.
  guion(Json::array({Json{{"banco", {registro("G00005", 1.0, {}), registro("G00003", 1.0, {})}}},
                     Json{{"archivo", {registro("G00004", 1.0, {})}}}}));
  pruebas::escribir(generador::PARAR(), "");  // left over: removed before the launch
  const Json f = definicion({{"minutos", 1},
                             {"config", {{"sim", "Y-EURUSD"}, {"tf", "1h"}, {"poblacion", 50}, {"otra", 1},
                                         {"generaciones", 7}}}});
  auto al_dormir = reloj.al_dormir;
  reloj.al_dormir = [&](double t) {
    if (t == 0) esperar_generacion(2);
    al_dormir(t);
  };

  EXPECT_EQ(flujo::generar("demo", f, e), (std::vector<std::string>{"G00003", "G00004", "G00005"}));
  ASSERT_FALSE(paradas.empty());
  EXPECT_EQ(paradas.front(), 80) << "polls at 20, 50 and 80 s; the limit of 60 s is seen at the third";
  EXPECT_FALSE(fs::exists(generador::PARAR())) << "the generator removes it when it ends";
  // The "paso" saved at the polls at 20, 50 and 80 s.
  ASSERT_GE(pasos.size(), 4u);
  EXPECT_TRUE(std::regex_match(pasos[1], std::regex("generando · 0 min · generación [0-9]+"))) << pasos[1];
  EXPECT_TRUE(std::regex_match(pasos[3], std::regex("generando · 1 min · generación [0-9]+"))) << pasos[3];

  Json cfg = generador::CONFIG_INICIAL();
  cfg["sim"] = "Y-EURUSD";
  cfg["tf"] = "1h";
  cfg["poblacion"] = 50;
  cfg["generaciones"] = 0;
  EXPECT_EQ(pruebas::leer(generador::CONFIG()), comun::dumps_utf8(cfg));
  EXPECT_EQ(lineas(), (std::vector<std::string>{"Generando EURUSD 1h durante 1 min · ranking nota",
                                                "Generación terminada: 3 estrategias nuevas en el banco"}));
  EXPECT_EQ(flujo::estado("demo"), e);
}

TEST_F(FlujoGenerar, HowARunIsAnnouncedAndHowItEnds) {
  struct Caso {
    const char* nombre;
    Json definicion;
    bool falso;                     // the scripted generator (else the real one)
    std::optional<double> parar;    // flow time of the sleep at which the user stops the flow
    const char* linea;
    std::optional<double> parada;   // first sleep at which the generator's stop file was seen
    size_t nuevas;
  };
  const Json una = Json::array({Json{{"banco", {registro("G00001", 1.0, {})}}}});
  const std::vector<Caso> casos = {
      {"minutos reales", {{"minutos", 60.0}, {"generaciones", 1}}, true, {},
       "Generando NVDA 4h durante 60.0 min · ranking nota", {}, 1},
      {"minutos enteros", {{"minutos", 60}, {"generaciones", 1}}, true, {},
       "Generando NVDA 4h durante 60 min · ranking nota", {}, 1},
      {"solo generaciones", {{"minutos", 0}, {"generaciones", 5}}, true, {},
       "Generando NVDA 4h 5 generaciones · ranking nota", {}, 1},
      {"sin límites hasta que el usuario para",
       {{"minutos", 0}, {"config", {{"sim", "Y-GBPUSD"}, {"ranking", "fondeo"}}}}, true, 20,
       "Generando GBPUSD 4h 0 generaciones · ranking fondeo", 50, 1},
      {"el generador real sin datos acaba enseguida", {{"minutos", 60}, {"config", {{"sim", "NADA"}}}}, false, {},
       "Generando NADA 4h durante 60 min · ranking nota", {}, 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    generador::escribir(generador::BANCO(), Json::array());
    fs::remove(generador::ESTADO());
    fs::remove(flujo::ruta("demo", "parar"));
    fs::remove(rutas::USUARIO() / "generador_falso.json");
    fs::remove(rutas::USUARIO() / "parar_visto");
    fs::remove(rutas::USUARIO() / "generador_falso.n");
    if (c.falso) guion(una);
    e = Json::object();
    paradas.clear();
    auto al_dormir = reloj.al_dormir;
    reloj.al_dormir = [&](double t) {
      if (c.parar && t == *c.parar) {
        esperar_generacion(1);  // so that the run has produced its strategy
        pruebas::escribir(flujo::ruta("demo", "parar"), "");
      }
      // A run that ends on its own has ended before the flow's first poll,
      // however slowly its process started: no time limit of the flow reaches it.
      if (!c.parar && t == 0) {
        EXPECT_TRUE(pruebas::hasta([] { return !tareas::viva("generar"); }));
      }
      al_dormir(t);
    };
    reloj.t = RelojFalso::INICIO;

    EXPECT_EQ(flujo::generar("demo", definicion(c.definicion), e).size(), c.nuevas);
    reloj.al_dormir = al_dormir;
    ASSERT_EQ(lineas().size(), 2u);
    EXPECT_EQ(lineas()[0], c.linea);
    EXPECT_EQ(lineas()[1], "Generación terminada: " + std::to_string(c.nuevas) + " estrategias nuevas en el banco");
    EXPECT_EQ(paradas.empty() ? std::nullopt : std::optional<double>(paradas.front()), c.parada);
  }
  const Json est = generador::leer(generador::ESTADO(), nullptr);
  EXPECT_EQ(est.value("error", ""), "NADA no tiene datos en 4h") << comun::dumps(est);
}

TEST_F(FlujoGenerar, ABusyGeneratorIsWaitedForUnlessTheFlowIsStopped) {
  guion(Json::array({Json{{"banco", {registro("G00001", 1.0, {})}}}}));
  const Json f = definicion({{"generaciones", 1}});
  const std::string ocupado = "El generador está ocupado con otra búsqueda: espero a que termine…";

  // Stopped while it waits: nothing written, nothing started. The other
  // generator is held until the test releases it.
  const fs::path suelta = datos.ruta() / "suelta";
  tareas::Proceso otro = tareas::lanzar("generar", "prueba", {"esperar", suelta.string()});
  pruebas::escribir(flujo::ruta("demo", "parar"), "");
  EXPECT_TRUE(flujo::generar("demo", f, e).empty());
  EXPECT_EQ(lineas(), std::vector<std::string>{ocupado});
  EXPECT_FALSE(fs::exists(generador::CONFIG()));
  EXPECT_EQ(tareas::info("generar").value_or(Json::object()).value("nombre", ""), "prueba");
  otro.matar();
  otro.esperar();

  // Not stopped: the step goes on once the other generator has ended.
  fs::remove(flujo::ruta("demo", "parar"));
  e = Json::object();
  otro = tareas::lanzar("generar", "prueba", {"esperar", suelta.string()});
  auto al_dormir = reloj.al_dormir;
  reloj.al_dormir = [&](double t) {
    pruebas::escribir(suelta, "");  // the other generator ends while the step waits
    al_dormir(t);
  };
  EXPECT_EQ(flujo::generar("demo", f, e), std::vector<std::string>{"G00001"});
  reloj.al_dormir = al_dormir;
  EXPECT_EQ(lineas(), (std::vector<std::string>{ocupado, "Generando NVDA 4h durante 60 min · ranking nota",
                                                "Generación terminada: 1 estrategias nuevas en el banco"}));
  EXPECT_TRUE(fs::exists(generador::CONFIG()));
}

TEST_F(FlujoGenerar, BadInputIsRefusedBeforeTheGeneratorIsTouched) {
  guion(Json::array());
  const Json f = definicion({{"generaciones", 1}});
  for (const char* nombre : {"../x", ".x", "A b"}) {
    SCOPED_TRACE(nombre);
    EXPECT_THROW(flujo::generar(nombre, f, e), comun::ErrorPy);
    EXPECT_THROW(flujo::filtrar(nombre, f, e, {}), comun::ErrorPy);
  }
  // A bank that cannot be read: an error, and no ids compared against it.
  pruebas::escribir(generador::BANCO(), "[{\"id\": \"G0");
  testing::internal::CaptureStdout();
  EXPECT_THROW(flujo::generar("demo", f, e), std::exception);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(fs::exists(generador::CONFIG()));
  EXPECT_FALSE(tareas::info("generar").has_value());
  EXPECT_FALSE(fs::exists(flujo::ruta("demo", "estado.json")));
}

}  // namespace
