// The examiner's cycles on a fixture bank, with its steps replaced, and the
// task entry's routing of its words.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "generador/examen/examen.hpp"
#include "generador/examen/breakeven.hpp"
#include "generador/examen/examinador.hpp"
#include "generador/examen/limitador.hpp"
#include "generador/examen/confianza.hpp"
#include "generador/examen/reserva.hpp"
#include "generador/examen/tarea.hpp"
#include "generador/banco/leer.hpp"
#include "generador/banco/escribir.hpp"
#include "generador/banco/rutas_banco.hpp"
#include "pruebas/esperar.hpp"
#include "pruebas/pruebas.hpp"
#include "rutas/rutas.hpp"
#include "tareas/tareas.hpp"

using generador::Json;
namespace fs = std::filesystem;

namespace {

TEST(TrabajoDeLaTarea, WordsChooseTheJob) {
  using V = std::vector<std::string>;
  const std::pair<V, V> casos[] = {
      {{}, {"generar"}},
      {{"examen"}, {"generar"}},
      {{"reserva"}, {"generar"}},
      {{"examinador", "x"}, {"examinador"}},
      {{"examen", "G00012", "x"}, {"examen", "G00012"}},
      {{"reserva", "G00003"}, {"reserva", "G00003"}},
      {{"Examen", "G00012"}, {"generar"}},
      {{"otra"}, {"generar"}},
  };
  for (const auto& [args, trabajo] : casos) EXPECT_EQ(generador::trabajo_de(args), trabajo);
}

Json registro(const std::string& id, double anual, double nota) {
  return {{"id", id}, {"mercado", "TST"}, {"tf", "4h"}, {"nota", nota}, {"ciegas", {{"anual", anual}}}};
}

struct Examinador : ::testing::Test {
  pruebas::DatosTemporales datos;
  std::vector<std::string> lineas, llamadas;
  std::vector<double> suenos;
  // What the fake exam stores for each id; an id absent here makes it throw.
  std::map<std::string, Json> bloques;
  std::set<std::string> se_van;  // ids that leave the bank when examined


  generador::PasosExaminador pasos() {
    generador::PasosExaminador p;
    p.examen = [this](const std::string& id) {
      llamadas.push_back("examen " + id);
      if (se_van.count(id)) {
        generador::modificar_banco([&](Json& b) {
          b.erase(std::remove_if(b.begin(), b.end(), [&](const Json& x) { return x.at("id") == id; }), b.end());
          return true;
        });
        return;
      }
      auto it = bloques.find(id);
      if (it == bloques.end()) throw comun::ValueError("sin datos");
      generador::guardar_resultado(id, "examen", it->second);
    };
    p.postexamen = [this](const std::string& id) {
      llamadas.push_back("postexamen " + id);
      generador::guardar_resultado(id, "estres", {{"veredicto", "Pasar a demo"}});
    };
    p.archivar_probadas = [this] { llamadas.push_back("archivar"); };
    p.dormir = [this](double s) { suenos.push_back(s); };
    p.imprimir = [this](const std::string& l) { lineas.push_back(l.substr(12)); };  // without the time
    return p;
  }
};

TEST_F(Examinador, ExaminesBestPendingFirstAndCatchesUpApprovedOnes) {
  Json aprobada = registro("G00001", 5.0, 1.0);
  aprobada["examen"] = {{"aprobado", true}, {"p", 0.01}};
  generador::escribir(generador::BANCO(),
                      Json::array({aprobada, registro("G00002", 0.0, 9.0), registro("G00003", 2.0, 3.0),
                                   registro("G00004", 1.0, 3.0), registro("G00005", -1.0, 8.0)}));
  bloques["G00003"] = {{"aprobado", false}, {"p", 0.37}};
  bloques["G00004"] = {{"aprobado", true}, {"p", 0.001}};

  generador::examinador(pasos(), 3);
  EXPECT_EQ(lineas, (std::vector<std::string>{"examinador en marcha", "examen G00003 TST 4h suspende p 0.37",
                                              "examen G00004 TST 4h APROBADO p 0.001"}));
  EXPECT_EQ(llamadas, (std::vector<std::string>{"postexamen G00001", "examen G00003", "archivar", "examen G00004",
                                                "postexamen G00004", "archivar"}));
  EXPECT_EQ(suenos, (std::vector<double>{1.0, 1.0, 30.0}));
}

TEST_F(Examinador, AFailedExamIsStoredAndNotRetried) {
  generador::escribir(generador::BANCO(), Json::array({registro("G00007", 3.0, 1.0)}));
  generador::examinador(pasos(), 2);
  ASSERT_EQ(lineas.size(), 2u);
  EXPECT_EQ(lineas[1], "error en el examen de G00007 ValueError: sin datos");
  EXPECT_EQ(suenos, (std::vector<double>{1.0, 30.0}));
  const Json b = generador::leer(generador::BANCO(), nullptr).at(0).at("examen");
  EXPECT_EQ(comun::dumps(b.at("criterios")), R"([["el examen no se pudo hacer", false]])");
  EXPECT_EQ(b.at("aprobado"), false);
  EXPECT_TRUE(b.at("p").is_null());
  EXPECT_EQ(b.at("error"), "ValueError: sin datos");
  EXPECT_EQ(generador::leer(generador::RESULTADOS(), nullptr).at("G00007").at("examen"), b);
}

TEST_F(Examinador, AStrategyThatLeavesTheBankAfterItsExamFails) {
  generador::escribir(generador::BANCO(), Json::array({registro("G00008", 3.0, 1.0)}));
  se_van.insert("G00008");
  generador::examinador(pasos(), 1);
  EXPECT_EQ(lineas, (std::vector<std::string>{"examinador en marcha", "examen G00008 TST 4h suspende p None"}));
  EXPECT_EQ(llamadas, (std::vector<std::string>{"examen G00008", "archivar"}));
}

TEST_F(Examinador, AStrategyGoneBeforeItsExamIsSkippedQuietly) {
  generador::escribir(generador::BANCO(), Json::array({registro("G00009", 3.0, 1.0)}));
  auto p = pasos();
  p.examen = [](const std::string& id) { throw generador::NoEncontrada(id); };
  generador::examinador(p, 1);
  EXPECT_EQ(lineas, (std::vector<std::string>{"examinador en marcha"}));
  EXPECT_EQ(suenos, (std::vector<double>{1.0}));
  EXPECT_FALSE(fs::exists(generador::RESULTADOS()));
}

// The real task process on an empty bank: it starts, says so in its log,
// keeps running, and ends when stopped through its pid.
TEST(ExaminadorTarea, RunsUntilStopped) {
  pruebas::DatosTemporales datos;
  tareas::EJECUTABLE = pruebas::exe_trivela();
  tareas::Proceso p = tareas::lanzar("examinador", "generador", {"examinador"});
  const fs::path log = rutas::REGISTROS() / "examinador.log";
  std::string texto;
  pruebas::hasta([&] {
    texto = pruebas::leer(log);
    return texto.find("examinador en marcha") != std::string::npos || p.esperar(0.0).has_value();
  });
  EXPECT_NE(texto.find("examinador en marcha"), std::string::npos) << texto;
  EXPECT_FALSE(p.esperar(0.5).has_value()) << "the examiner never ends on its own";
  p.matar();
  EXPECT_EQ(p.esperar(), -9);
}

}  // namespace
