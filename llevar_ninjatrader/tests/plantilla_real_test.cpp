// The real NinjaScript template and library of the resource folder "ninja":
// whole exported files against golden files, the structural check, and the
// exported strategies compiled with mono's C# compiler (C# 5) against a stub
// of the NinjaTrader 8 API.
#include <gtest/gtest.h>

#include <set>


#include "llevar_metatrader/llevar_metatrader.hpp"
#include "llevar_metatrader/tests/estrategias_prueba.hpp"
#include "llevar_ninjatrader/llevar_ninjatrader.hpp"
#include "pruebas/estructura.hpp"
#include "pruebas/pruebas.hpp"

namespace {

using comun::Json;
namespace lm = llevar_metatrader;
namespace ln = llevar_ninjatrader;
namespace ep = estrategias_prueba;
namespace fs = std::filesystem;

// NinjaScript members the template calls without defining them.
const pruebas::ReglasEstructura REGLAS_CS{
    R"(\bpublic\s+\w+\s+(\w+)\s*\{\s*get\s*;)",
    {"Display", "EnterLong", "EnterLongLimit", "EnterLongStopMarket", "EnterShort", "EnterShortLimit",
     "EnterShortStopMarket", "ExitLong", "ExitShort", "GetCurrentAsk", "GetCurrentBid", "Print", "Range", "SetProfitTarget", "SetStopLoss"}};

// Fixture that points the exporter at the real resource folder and pins time zone and clock, so a
// date written into exported code is the same on every run and can match the golden files.
class PlantillaNinja : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    ln::apuntar_aqui(pruebas::fuente("ninja"));
    // The clock is a global shared with the MetaTrader exporter, so TearDown must put the real one
    // back for the tests that follow.
    lm::comunes::RELOJ = [] { return ep::FECHA_DORADA; };
  }
  void TearDown() override { lm::comunes::RELOJ = comun::ahora; }

  // Compiles the stub with the files written by the exports as one library.
  static void compilar(const std::vector<std::string>& archivos, const std::string& que) {
    // The process id in the output name keeps test processes that run at the same time from
    // writing the same library. Keep "-out:" as the fifth entry: the clean-up below finds it by
    // position.
    std::vector<std::string> orden{"mcs", "-langversion:5", "-target:library", "-nologo",
                                   "-out:" + (fs::temp_directory_path() / ("trivela_nt_" + std::to_string(getpid()) +
                                                                            ".dll")).string(),
                                   pruebas::fuente("llevar_ninjatrader/tests/stub/NinjaTrader.cs").string()};
    // The strategies join the stub in one assembly, so two files that define the same type fail
    // here even if each would compile alone.
    orden.insert(orden.end(), archivos.begin(), archivos.end());
    const auto r = pruebas::ejecutar(orden);
    EXPECT_EQ(r.codigo, 0) << que << ":\n" << r.salida.substr(0, 4000);
    // Entry 4 without the five characters of "-out:" is the library's path. After a failed
    // compilation there may be no file, and remove then just returns false.
    std::filesystem::remove(orden[4].substr(5));
  }

  static std::vector<std::string> rutas(const Json& r) {
    std::vector<std::string> out;
    for (const auto& a : r["archivos"]) out.push_back(a["ruta"]);
    return out;
  }

  pruebas::DatosTemporales datos;
};

TEST_F(PlantillaNinja, LosArchivosDeRecursosSonUtf8SinBomYConSusMarcadores) {
  const std::string bib = pruebas::leer(pruebas::fuente("ninja/biblioteca.cs"));
  const std::string pla = pruebas::leer(pruebas::fuente("ninja/plantilla.cs"));
  // An empty text would pass the searches below that expect to find nothing, so the test stops
  // here.
  ASSERT_FALSE(bib.empty());
  ASSERT_FALSE(pla.empty());
  EXPECT_TRUE(pruebas::utf8_sin_bom(bib));
  EXPECT_TRUE(pruebas::utf8_sin_bom(pla));
  EXPECT_EQ(bib.find("{{"), std::string::npos);
  // Class members only: no using directive and no type of its own.
  const std::string limpio = pruebas::sin_comentarios(bib);
  // The trailing space keeps a longer identifier that starts with the keyword from matching, and
  // comments were stripped first so their wording cannot fail the check.
  for (const char* prohibido : {"using ", "namespace ", "class ", "struct ", "enum ", "interface "})
    EXPECT_EQ(limpio.find(prohibido), std::string::npos) << prohibido;
  // Each name is looked up in the template; a marker missing from this list is not checked, so add
  // new ones here.
  for (const char* m : {"NOMBRE", "CLASE", "ID", "VERSION", "FECHA", "REGLAS", "MODO", "RIESGO", "APAL", "RTH",
                        "LADO", "STOP", "TP", "SALIDA", "BE", "BARRAS", "SESION", "ENTRADA", "ENTRADA_K",
                        "ENTRADA_VENCE", "MIN_BASE", "MINTF", "AGRUPAR", "BIBLIOTECA", "SENAL", "FILTROS", "EXTRAS",
                        "HISTORIA", "FRACCION"})
    EXPECT_NE(pla.find("{{" + std::string(m) + "}}"), std::string::npos) << m;
  // Every name the generated code may use is a member of the library.
  const auto definidas = pruebas::funciones_definidas(bib);
  for (const auto& n : lm::NOMBRES_BIBLIOTECA) {
    if (n.clase == lm::ClaseNombre::funcion) {
      EXPECT_NE(std::find(definidas.begin(), definidas.end(), n.nombre), definidas.end()) << n.nombre;
    }
  }
  // Arr has no MQL5 counterpart and is the 1 in the count at the end.
  EXPECT_NE(std::find(definidas.begin(), definidas.end(), "Arr"), definidas.end());
  // The same functions as the Expert Advisor's library, but for the handling
  // of arrays (C# cannot resize a caller's array, so the state is swapped).
  const auto mql5 = pruebas::funciones_definidas(pruebas::leer(pruebas::fuente("mql5/biblioteca.mqh")));
  const std::set<std::string> propias_mql5 = {"TvIniciar", "TvCopiar", "TvGuardarBase"};
  for (const auto& f : mql5) {
    if (!propias_mql5.count(f)) {
      EXPECT_NE(std::find(definidas.begin(), definidas.end(), f), definidas.end()) << f;
    }
  }
  // The loop above cannot see C# functions that MQL5 lacks; the count can. With 40 functions in
  // MQL5, C# must have 40 - 3 + 1 = 38, since 38 + 3 = 40 + 1. A function added to one library
  // alone breaks it.
  EXPECT_EQ(definidas.size() + propias_mql5.size(), mql5.size() + 1);
}

TEST_F(PlantillaNinja, ArchivosDoradosQueCompilan) {
  std::vector<std::string> escritos;
  for (const auto& d : ep::doradas()) {
    const Json r = ln::exportar(d.x);
    ASSERT_TRUE(r["ok"]) << d.nombre << ": " << r["texto"];
    for (const auto& a : r["archivos"]) {
      const std::string codigo = a["codigo"];
      const auto ruta = pruebas::fuente("llevar_ninjatrader/tests/dorado") / a["nombre"].get<std::string>();
      const auto [guardado, generado] = pruebas::dorado(ruta, codigo);
      EXPECT_EQ(generado, guardado) << a["nombre"];
      const auto fallos = pruebas::revisar_estructura(codigo, REGLAS_CS);
      // Only the first fault is shown, and the condition keeps fallos[0] from being read when the
      // list is empty.
      EXPECT_TRUE(fallos.empty()) << a["nombre"] << ": " << (fallos.empty() ? "" : fallos[0]);
      escritos.push_back(a["ruta"]);
    }
  }
  compilar(escritos, "las estrategias doradas");
}

TEST_F(PlantillaNinja, UnaEstrategiaPorFamiliaCompila) {
  std::vector<std::string> escritos;
  for (const auto& x : ep::una_por_familia()) {
    const Json r = ln::exportar(x);
    ASSERT_TRUE(r["ok"]) << x["gen"]["fam"] << ": " << r["texto"];
    // Each fault is reported as its own failure without stopping the loop.
    for (const auto& f : pruebas::revisar_estructura(r["codigo"].get<std::string>(), REGLAS_CS))
      ADD_FAILURE() << x["gen"]["fam"] << ": " << f;
    escritos.push_back(r["ruta"]);
  }
  compilar(escritos, "una estrategia por familia");
}

// One strategy over two markets must yield two files; compiling both together checks that the
// exporter gives their types distinct names.
TEST_F(PlantillaNinja, UnaCarteraDeDosCompilaEnUnEnsamblado) {
  Json x = ep::doradas()[0].x;
  x["cartera"] = {"EURUSD", "Y-GBPUSD"};
  const Json r = ln::exportar(x);
  ASSERT_TRUE(r["ok"]) << r["texto"];
  ASSERT_EQ(r["archivos"].size(), 2u);
  compilar(rutas(r), "una cartera de dos");
}

}  // namespace
